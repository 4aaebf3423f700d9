/*
 * Runs the application against recording services, windows and trays and compares what they saw
 * with what the start, the quit sequence and the queue dispatchers should produce. Most tests fill
 * Options, build a runningApp from them, start it, then quit from a second thread or send items
 * into its queues. Handlers run on other tasks, so shared results sit behind a mutex or an atomic,
 * and the tests poll with eventually where no call tells them the work is done. What the handlers
 * capture is mostly declared before the runningApp, so that it is destroyed after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/conc/sync.hpp"

namespace fenro::application {
namespace {

using testing::named;

using testing::runningApp;

// What happened, in order, and whether it happened on the main thread.
struct mainThreadJournal {
  // Guards lines only; app is set by the test before the start and not changed afterwards.
  std::mutex mu;
  std::vector<std::string> lines;
  App* app = nullptr;
  void add(const std::string& line) {
    // Worked out before the lock is taken, so the platform is not called with mu held. With no app
    // or no platform half yet, the line counts as off the main thread.
    bool onMain = app != nullptr && app->impl() != nullptr && app->impl()->isOnMainThread();
    std::lock_guard guard(mu);
    lines.push_back(onMain ? line : line + " (off main)");
  }
  // Gives a copy, so a test can compare it while handlers go on writing.
  std::vector<std::string> get() {
    std::lock_guard guard(mu);
    return lines;
  }
};

class recordingService : public StartableService, public StoppableService, public NamedService {
 public:
  recordingService(mainThreadJournal& j, std::string name, bool failStart = false)
      : j_(j), name_(std::move(name)), failStart_(failStart) {}
  // The line is written before the failure is returned, so a failing service shows a start and, as
  // it never counts as started, no stop. The context must still be live here: Run cancels it only
  // after the loop or a failed start.
  Result<> ServiceStartup(const conc::Context& ctx, const ServiceOptions&) override {
    j_.add("start " + name_);
    EXPECT_FALSE(ctx.Err().has_value());
    if (failStart_) return std::unexpected(Error("nope"));
    return {};
  }
  Result<> ServiceShutdown() override {
    j_.add("stop " + name_);
    return {};
  }
  std::string ServiceName() const override { return name_; }

 private:
  mainThreadJournal& j_;
  std::string name_;
  bool failStart_;
};

// A window that only notes what reaches it.
class recordingWindow : public WebviewWindow {
 public:
  recordingWindow(mainThreadJournal& j, std::string name)
      : WebviewWindow(named(name)), j_(j), name_(name) {}
  void Run() override { j_.add("run window " + name_); }
  void Close() override { j_.add("close window " + name_); }
  void HandleWindowEvent(events::WindowEventType eventID) override {
    j_.add(fmt::format("event {} {}", name_, eventID));
  }
  void HandleMessage(const std::string& message) override {
    j_.add("message " + name_ + " " + message);
  }
  void HandleKeyEvent(const std::string& accelerator) override { j_.add("key " + accelerator); }
  void handleDragAndDropMessage(const std::vector<std::string>& files,
                                const std::optional<DropTargetDetails>&) override {
    j_.add(fmt::format("drop {}", files.size()));
  }
  // No expected list holds such a line, so a page event that reached the window in a test
  // comparing the whole journal would make it fail.
  void DispatchFenroEvent(const std::shared_ptr<CustomEvent>& event) override {
    j_.add("page event " + event->Name);
  }

 private:
  mainThreadJournal& j_;
  std::string name_;
};

class recordingTray : public systemTrayRunnable {
 public:
  explicit recordingTray(mainThreadJournal& j) : j_(j) {}
  void Run() override { j_.add("run tray"); }
  void destroy() override { j_.add("destroy tray"); }

 private:
  mainThreadJournal& j_;
};

TEST(Run, StartsAndShutsDownInOrderAndASecondQuitDoesNothingMore) {
  mainThreadJournal j;
  Options options;
  int shouldQuitCalls = 0;  // only on the main thread
  options.ShouldQuit = [&] {
    ++shouldQuitCalls;
    j.add("should quit");
    // The first call compares 1 > 1 and vetoes, the second 2 > 1 and lets the quit go on.
    return shouldQuitCalls > 1;  // the first quit is vetoed
  };
  options.OnShutdown = [&] { j.add("task option"); };
  options.PostShutdown = [&] { j.add("post shutdown"); };
  for (const char* name : {"A", "B", "C"}) {
    options.Services.push_back(NewService(std::make_shared<recordingService>(j, name)));
  }
  runningApp r(options);
  j.app = r.app;
  // Shutdown has not begun, so the task is only stored; it runs after the one from the options.
  r.app->OnShutdown([&] { j.add("task 2"); });
  // Before the start, window and tray are only registered; the window's Run waits in the pending
  // list until the application runs.
  r.app->Window.addAndRun(std::make_shared<recordingWindow>(j, "main"));
  r.app->systemTrays.add(1, std::make_shared<recordingTray>(j));
  r.start();

  // Quitting from another thread makes the request cross to the main thread, and the join keeps
  // the two quits apart.
  std::thread([&] { r.app->Quit(); }).join();  // vetoed
  EXPECT_TRUE(InvokeSync(*r.app, [] {}));      // the loop still runs
  std::thread([&] { r.app->Quit(); }).join();
  ASSERT_TRUE(r.wait());
  r.app->Quit();  // after the loop: nothing
  // The pending window starts on a task of its own once Run is running, which may come after the
  // loop ended: the journal it writes to has to outlive it.
  ASSERT_TRUE(testing::eventually(
      [&] { return std::ranges::count(j.get(), "run window main (off main)") == 1; }));

  std::vector<std::string> lines = j.get();
  // This line may land anywhere in the journal, so it is taken out before the order is compared.
  std::erase(lines, "run window main (off main)");
  // Services stop from the back of the list, hence C, B, A after the shutdown tasks. The last
  // "should quit" comes from the Quit after the loop: the veto is asked once more, but cleanup
  // returns at once because shutdown was already performed, so nothing is stopped or closed twice.
  EXPECT_EQ(lines, (std::vector<std::string>{"start A", "start B", "start C", "should quit",
                                             "should quit", "task option", "task 2", "stop C",
                                             "stop B", "stop A", "close window main",
                                             "destroy tray", "post shutdown", "should quit"}));
  EXPECT_TRUE(r.app->Context().Err().has_value());
  EXPECT_TRUE(r.app->Window.GetAll().empty());
  EXPECT_TRUE(r.app->systemTrays.empty());
}

TEST(Run, AFailingServiceStopsTheStartAndASecondRunFails) {
  mainThreadJournal j;
  Options options;
  options.Services.push_back(NewService(std::make_shared<recordingService>(j, "A")));
  // Only A is in the started list when B fails, so A alone is stopped, and C is never tried.
  options.Services.push_back(NewService(std::make_shared<recordingService>(j, "B", true)));
  options.Services.push_back(NewService(std::make_shared<recordingService>(j, "C")));
  runningApp r(options);
  j.app = r.app;
  r.start();
  Result<> got = r.wait();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "error starting service 'B': nope");
  EXPECT_EQ(j.get(), (std::vector<std::string>{"start A", "start B", "stop A"}));
  // The starting flag stays set after a failed run, so the second Run is refused before it makes a
  // platform half.
  Result<> again = r.app->Run();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "application is running or a previous run has failed");
}

TEST(Run, ServiceNamesComeFromOptionsThenTheServiceThenItsType) {
  mainThreadJournal j;
  struct plain {};
  const struct {
    Service service;
    std::string want;
  } cases[] = {
      {NewService(std::make_shared<recordingService>(j, "own"), {.Name = "given"}), "given"},
      {NewService(std::make_shared<recordingService>(j, "own")), "own"},
      {NewService(std::make_shared<plain>()), "plain"},
  };
  for (const auto& c : cases) {
    // Looks for a part of the name, since a name taken from the type may be spelled with more
    // around it, such as its scope. In the first case the service calls itself "own", and the name
    // in the options wins.
    EXPECT_NE(c.service.getServiceName().find(c.want), std::string::npos)
        << c.service.getServiceName();
  }
}

TEST(Run, RegisteringAServiceAfterTheStartIsAnError) {
  mainThreadJournal j;
  std::mutex mu;
  std::vector<std::string> errors;
  Options options;
  options.ErrorHandler = [&](const Error& e) {
    std::lock_guard guard(mu);
    errors.push_back(e.Text());
  };
  runningApp r(options);
  j.app = r.app;
  r.start();
  // The service is turned away before it enters the service list, so it is neither started nor
  // stopped and the journal stays empty.
  r.app->RegisterService(NewService(std::make_shared<recordingService>(j, "late")));
  std::thread([&] { r.app->Quit(); }).join();
  ASSERT_TRUE(r.wait());
  EXPECT_TRUE(j.get().empty());
  std::lock_guard guard(mu);
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "services must be registered before running the application. Service "
                        "'late' will not be registered."}));
}

TEST(Run, AShutdownTaskRegisteredDuringCleanupRunsAtOnceOnTheMainThread) {
  mainThreadJournal j;
  Options options;
  // The option task needs the application, which exists only once the options have been handed
  // over; the pointer is filled in before the start, and the task reads it only at the quit.
  App* app = nullptr;
  options.OnShutdown = [&] {
    // Cleanup works through a copy of the task list, so a task merely appended now would never
    // run. OnShutdown invokes it instead, and as this is already the main thread it runs inside
    // the call: "late task" comes before "first task".
    app->OnShutdown([&] { j.add("late task"); });
    j.add("first task");
  };
  runningApp r(options);
  app = r.app;
  j.app = r.app;
  r.start();
  std::thread([&] { r.app->Quit(); }).join();
  ASSERT_TRUE(r.wait());
  EXPECT_EQ(j.get(), (std::vector<std::string>{"late task", "first task"}));
}

TEST(Run, WindowMessagesAreRoutedByPrefixAndFrame) {
  mainThreadJournal j;
  std::mutex mu;
  std::vector<std::string> warnings;
  Options options;
  options.RawMessageHandler = [&](const std::shared_ptr<Window>& w, const std::string& text,
                                  const OriginInfo& origin) {
    j.add("raw " + w->Name() + " " + text + " " + origin.Origin);
  };
  options.WarningHandler = [&](const std::string& text) {
    std::lock_guard guard(mu);
    warnings.push_back(text);
  };
  runningApp r(options);
  j.app = r.app;
  auto main = std::make_shared<recordingWindow>(j, "main");
  // Add rather than addAndRun, so no line about a running window mixes with the routed messages.
  r.app->Window.Add(main);
  r.start();
  const unsigned id = main->ID();
  const unsigned unknown = id + 1000;
  // Text without the "fenro:" prefix goes to the raw handler with its origin. Prefixed text goes
  // to the window, unless it came from a child frame, where it is dropped with a debug line only.
  // An unknown window is turned away before the prefix is looked at.
  const struct {
    windowMessage message;
    std::string want;  // empty: nothing reaches a handler
  } cases[] = {
      {{id, "hello", {.Origin = "https://a"}, false}, "raw main hello https://a (off main)"},
      {{id, "fenro:drag", {}, true}, ""},
      {{id, "fenro:drag", {}, false}, "message main fenro:drag (off main)"},
      {{unknown, "hello", {}, false}, ""},
  };
  for (const auto& c : cases) {
    r.app->queues().windowMessageQueue.Send(c.message);
    // Handlers run on tasks of their own. A message that reaches none gets room to show
    // otherwise; a second line from one that does shows up in the next case, which has none.
    if (c.want.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } else {
      EXPECT_TRUE(testing::eventually([&] { return !j.get().empty(); }));
    }
    std::vector<std::string> lines = j.get();
    if (c.want.empty()) {
      EXPECT_TRUE(lines.empty()) << c.message.message << " reached " << lines.front();
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.want});
    }
    // Each case must start with an empty journal, or the check for exactly one line would see the
    // one before.
    std::lock_guard guard(j.mu);
    j.lines.clear();
  }
  std::lock_guard guard(mu);
  // Only the unknown window warns; the dropped child frame message must not add a second entry.
  EXPECT_EQ(warnings,
            std::vector<std::string>{fmt::format("WebviewWindow #{} not found", unknown)});
}

TEST(Run, EachQueuedItemIsHandledOnATaskOfItsOwn) {
  conc::Cell<void> secondArrived;
  std::atomic<int> handled{0};
  runningApp r({});
  // The first click waits for the second: with one handler at a time this never ends.
  r.app->handleMenuItemClicked = [&](std::uint64_t id) {
    if (id == 1) {
      // The time limit turns a blocked dispatcher into a failed check instead of a test that
      // hangs.
      EXPECT_TRUE(secondArrived.WaitFor(std::chrono::seconds(10)));
    } else {
      secondArrived.Set();
    }
    ++handled;
  };
  // The click handler is set before this, because the dispatcher's tasks read it without a lock.
  r.start();
  r.app->queues().menuItemClickQueue.Send(1);
  r.app->queues().menuItemClickQueue.Send(2);
  EXPECT_TRUE(testing::eventually([&] { return handled.load() >= 2; }));
  // The poll ends at two or more, so this check catches an item that was handled twice.
  EXPECT_EQ(handled.load(), 2);
}

TEST(Run, APageMessageThatWaitsHoldsUpNoOtherWindow) {
  conc::Cell<void> secondArrived;
  std::atomic<int> handled{0};
  Options options;
  options.RawMessageHandler = [&](const std::shared_ptr<Window>&, const std::string& text,
                                  const OriginInfo&) {
    // The first message waits for the other window's: with one handler for all this never ends.
    if (text == "first") {
      EXPECT_TRUE(secondArrived.WaitFor(std::chrono::seconds(10)));
    } else {
      secondArrived.Set();
    }
    ++handled;
  };
  mainThreadJournal j;
  runningApp r(options);
  auto main = std::make_shared<recordingWindow>(j, "main");
  auto chat = std::make_shared<recordingWindow>(j, "chat");
  r.app->Window.Add(main);
  r.app->Window.Add(chat);
  r.start();
  // The two messages share a queue but carry different window ids, so each goes to its own
  // mailbox. Sent to one window, the second would wait behind the first until the time limit.
  r.app->queues().windowMessageQueue.Send({main->ID(), "first", {}, false});
  r.app->queues().windowMessageQueue.Send({chat->ID(), "second", {}, false});
  EXPECT_TRUE(testing::eventually([&] { return handled.load() >= 2; }));
  EXPECT_EQ(handled.load(), 2);
}

TEST(Run, EachPagesMessagesReachTheHandlerInTheOrderSent) {
  // Two windows send 600 messages in all through a queue of 64, so the sending loop may also have
  // to wait for room.
  constexpr int kPerWindow = 300;
  // Halfway through, so there are messages both before and after the panic to check.
  constexpr int kPanicking = 150;
  std::mutex mu;
  std::map<std::string, std::vector<int>> seen;
  std::vector<std::string> panicked;
  std::atomic<int> handled{0};
  Options options;
  options.RawMessageHandler = [&](const std::shared_ptr<Window>& w, const std::string& text,
                                  const OriginInfo&) {
    // A handler that takes a little longer now and then: a later message handled beside an
    // earlier one would overtake it.
    thread_local std::minstd_rand jitter(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    // Sleeps 0 to 299 microseconds, before the lock is taken, so the handlers of the two windows
    // can still overlap.
    std::this_thread::sleep_for(std::chrono::microseconds(jitter() % 300));
    const int n = std::stoi(text);
    // Leaves before the number is noted or counted; the panic handler counts it instead. The other
    // window gets the same number and handles it normally.
    if (w->Name() == "main" && n == kPanicking) panics::Panic("handler blew up");
    std::lock_guard guard(mu);
    seen[w->Name()].push_back(n);
    ++handled;
  };
  options.PanicHandler = [&](const PanicDetails& d) {
    std::lock_guard guard(mu);
    panicked.push_back(d.Error.Text());
    ++handled;
  };
  mainThreadJournal j;
  runningApp r(options);
  auto main = std::make_shared<recordingWindow>(j, "main");
  auto chat = std::make_shared<recordingWindow>(j, "chat");
  r.app->Window.Add(main);
  r.app->Window.Add(chat);
  r.start();
  // Two pages at once, their messages interleaved on the queue.
  for (int n = 0; n < kPerWindow; ++n) {
    r.app->queues().windowMessageQueue.Send({main->ID(), std::to_string(n), {}, false});
    r.app->queues().windowMessageQueue.Send({chat->ID(), std::to_string(n), {}, false});
  }
  // 299 noted messages and one panic from the first window, plus 300 from the second, make the 600
  // awaited here.
  ASSERT_TRUE(testing::eventually([&] { return handled.load() == 2 * kPerWindow; },
                                  std::chrono::seconds(60)));
  std::vector<int> all(kPerWindow);
  std::iota(all.begin(), all.end(), 0);
  std::vector<int> allButThePanicking = all;
  std::erase(allButThePanicking, kPanicking);
  std::lock_guard guard(mu);
  // The panic was caught for its own message; the window's later messages still came.
  EXPECT_EQ(panicked, std::vector<std::string>{"handler blew up"});
  // Comparing whole lists checks order, loss and duplicates together: 0 to 299 without 150 here,
  // and the full run for the other window.
  EXPECT_EQ(seen["main"], allButThePanicking);
  EXPECT_EQ(seen["chat"], all);
}

// Needs no running application, as the queues are made on first use. The capacities decide when
// producers start to wait: with nobody reading, a sixth window event would block its sender.
TEST(Run, TheProcessQueuesHaveTheirCapacities) {
  const frameworkQueues& q = processQueues();
  EXPECT_EQ(q.applicationEventQueue.Capacity(), 5u);
  EXPECT_EQ(q.windowEventQueue.Capacity(), 5u);
  EXPECT_EQ(q.webviewRequestQueue.Capacity(), 256u);
  EXPECT_EQ(q.windowMessageQueue.Capacity(), 64u);
  EXPECT_EQ(q.windowKeyEventQueue.Capacity(), 5u);
  EXPECT_EQ(q.dragAndDropQueue.Capacity(), 5u);
  EXPECT_EQ(q.menuItemClickQueue.Capacity(), 5u);
}

}  // namespace
}  // namespace fenro::application
