#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/logging/plain_log.hpp"
#include "framework/pkg/logging/sink.hpp"
#include "framework/pkg/logging/text_handler.hpp"

namespace fenro::application {
namespace {

using namespace std::chrono_literals;
using testing::runningApp;

constexpr events::ApplicationEventType kSomeEvent = events::Windows::APMPowerStatusChange;

using calls = testing::seenList<std::string>;

// Dispatches one event the way the dispatcher task does and waits until `expected` listener
// calls have been made (listeners run on tasks of their own).
void dispatchAndAwait(App& app, const std::shared_ptr<ApplicationEvent>& event,
                      const conc::WaitGroup& listeners) {
  app.Event.handleApplicationEvent(event);
  ASSERT_TRUE(listeners.WaitFor(5s));
}

TEST(ApplicationEvents, HooksRunInOrderAndACancellingHookStopsTheRest) {
  App* app = newApplication({}, frameworkQueues{});
  calls seen;
  app->Event.RegisterApplicationEventHook(kSomeEvent, [&](const auto&) { seen.add("hook 1"); });
  app->Event.RegisterApplicationEventHook(kSomeEvent,
                                          [&](const std::shared_ptr<ApplicationEvent>& e) {
                                            seen.add("hook 2");
                                            e->Cancel();
                                          });
  app->Event.RegisterApplicationEventHook(kSomeEvent, [&](const auto&) { seen.add("hook 3"); });
  app->Event.OnApplicationEvent(kSomeEvent, [&](const auto&) { seen.add("listener"); });

  auto event = std::make_shared<ApplicationEvent>(kSomeEvent);
  app->Event.handleApplicationEvent(event);
  // A listener would have been started by now; give a stray task time to show itself.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(event->IsCancelled());
  EXPECT_EQ(seen.get(), (std::vector<std::string>{"hook 1", "hook 2"}));
}

TEST(ApplicationEvents, EachListenerRunsOnATaskOfItsOwn) {
  App* app = newApplication({}, frameworkQueues{});
  // Everything the listeners touch is shared with them: the blocked one outlives the test.
  conc::Cell<void> release;
  conc::WaitGroup fastDone;
  fastDone.Add(1);
  auto ranOnCaller = std::make_shared<std::atomic<bool>>(false);
  std::thread::id caller = std::this_thread::get_id();
  // The first listener blocks until the test ends: only parallel tasks let the second finish.
  app->Event.OnApplicationEvent(kSomeEvent, [ranOnCaller, caller, release](const auto&) {
    if (std::this_thread::get_id() == caller) *ranOnCaller = true;
    release.WaitFor(10s);
  });
  app->Event.OnApplicationEvent(kSomeEvent, [ranOnCaller, caller, fastDone](const auto&) {
    if (std::this_thread::get_id() == caller) *ranOnCaller = true;
    fastDone.Done();
  });
  dispatchAndAwait(*app, std::make_shared<ApplicationEvent>(kSomeEvent), fastDone);
  release.Set();
  EXPECT_FALSE(*ranOnCaller);
}

TEST(ApplicationEvents, RemovalIsByRegistrationAndHarmlessTwice) {
  App* app = newApplication({}, frameworkQueues{});
  auto count = std::make_shared<std::atomic<int>>(0);
  conc::WaitGroup done;
  auto callback = [count, done](const auto&) {
    if (++*count == 1) done.Done();
  };
  Remover first = app->Event.OnApplicationEvent(kSomeEvent, callback);
  app->Event.OnApplicationEvent(kSomeEvent, callback);
  first();
  first();

  done.Add(1);
  dispatchAndAwait(*app, std::make_shared<ApplicationEvent>(kSomeEvent), done);
  // Room for the removed registration, had it stayed, to run.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(count->load(), 1);
}

TEST(ApplicationEvents, APanickingHookIsReportedAndEndsTheEvent) {
  conc::Cell<std::string> panicked;
  Options options;
  options.PanicHandler = [panicked](const PanicDetails& d) { panicked.Set(d.Error.Text()); };
  runningApp r(options);
  std::atomic<bool> listened{false};
  conc::Cell<void> afterwards;
  r.app->Event.RegisterApplicationEventHook(kSomeEvent,
                                            [](const auto&) { panics::Panic("hook failed"); });
  r.app->Event.OnApplicationEvent(kSomeEvent, [&](const auto&) { listened = true; });
  // A second event shows that the dispatcher goes on after the panic.
  r.app->Event.OnApplicationEvent(events::Windows::APMSuspend,
                                  [afterwards](const auto&) { afterwards.Set(); });
  r.start();

  r.app->queues().applicationEventQueue.Send(std::make_shared<ApplicationEvent>(kSomeEvent));
  r.app->queues().applicationEventQueue.Send(
      std::make_shared<ApplicationEvent>(events::Windows::APMSuspend));
  const std::string* text = panicked.WaitFor(30s);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text, "hook failed");
  ASSERT_TRUE(afterwards.WaitFor(5s));
  // Room for a listener the panic should have kept from running to show itself.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(listened);
}

TEST(ApplicationEvents, CommonTwinCarriesTheSameContextAndACancelledEventHasNone) {
  runningApp r({});
  conc::Cell<std::shared_ptr<ApplicationEventContext>> started;
  conc::Cell<void> wokeTwin;
  std::shared_ptr<ApplicationEventContext> windowsStarted;
  std::atomic<int> themeTwins{0};
  // Registered before Run: no platform exists yet, events posted later still reach them.
  r.app->Event.RegisterApplicationEventHook(
      events::Windows::ApplicationStarted,
      [&](const std::shared_ptr<ApplicationEvent>& e) { windowsStarted = e->contextRef(); });
  r.app->Event.OnApplicationEvent(
      events::Common::ApplicationStarted,
      [started](const std::shared_ptr<ApplicationEvent>& e) { started.Set(e->contextRef()); });
  r.app->Event.RegisterApplicationEventHook(
      events::Windows::SystemThemeChanged,
      [](const std::shared_ptr<ApplicationEvent>& e) { e->Cancel(); });
  r.app->Event.OnApplicationEvent(events::Common::ThemeChanged, [&](const auto&) { ++themeTwins; });
  r.app->Event.OnApplicationEvent(events::Common::SystemDidWake,
                                  [wokeTwin](const auto&) { wokeTwin.Set(); });
  r.start();

  const auto* context = started.WaitFor(5s);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->get(), windowsStarted.get());
  EXPECT_FALSE((*context)->IsDarkMode());
  EXPECT_EQ((*context)->URL(), "");

  r.app->queues().applicationEventQueue.Send(
      std::make_shared<ApplicationEvent>(events::Windows::SystemThemeChanged));
  r.app->queues().applicationEventQueue.Send(
      std::make_shared<ApplicationEvent>(events::Windows::APMResumeAutomatic));
  // The wake twin went through the queue after the theme change was handled.
  ASSERT_TRUE(wokeTwin.WaitFor(5s));
  // Room for a wrongly started twin listener to show itself.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(themeTwins.load(), 0);
}

TEST(ApplicationEventContext, AccessorsGiveZeroValuesForMissingOrMistypedKeys) {
  // A missing or mistyped address is a line of the process's log, wherever the program sends it.
  auto sink = std::make_shared<logging::MemorySink>();
  logging::SetDefault(logging::Logger(std::make_shared<logging::TextHandler>(sink)));
  struct restore {
    ~restore() { logging::SetDefault(std::nullopt); }
  } restoreAfter;

  ApplicationEventContext empty;
  EXPECT_TRUE(empty.OpenedFiles().empty());
  EXPECT_FALSE(empty.HasVisibleWindows());
  EXPECT_EQ(empty.URL(), "");

  ApplicationEventContext mixed({{"openedFiles", std::vector<std::string>{"a.txt", "b.txt"}},
                                 {"isDarkMode", std::string("yes")},
                                 {"filename", std::string("c.txt")},
                                 {"url", 42}});
  EXPECT_EQ(mixed.OpenedFiles(), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_FALSE(mixed.IsDarkMode());
  EXPECT_EQ(mixed.Filename(), "c.txt");
  EXPECT_EQ(mixed.URL(), "");
  mixed.setURL("koravel://open");
  EXPECT_EQ(mixed.URL(), "koravel://open");

  std::vector<std::string> lines = sink->Lines();
  ASSERT_EQ(lines.size(), 2u) << sink->Text();
  EXPECT_NE(lines[0].find(R"(level=INFO msg="URL not found in event context")"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(R"(level=INFO msg="URL not a string in event context")"),
            std::string::npos)
      << lines[1];
}

}  // namespace
}  // namespace fenro::application
