/*
 * Exercises webview windows and their manager against recorded native windows, so that calls to
 * the native half can be compared as text. The recorder is installed before the application
 * starts, and windows are then made either directly with NewWindow or through the application's
 * manager, which also registers them. Effects that arrive on another thread are awaited with
 * eventually, while results expected at once are asserted directly. The last tests cover running
 * without native windows and creating a window before the application starts.
 */
#include "framework/pkg/application/window/webview_window.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/webview_window_testing.hpp"

namespace fenro::application {
namespace {

using testing::eventually;
using testing::recordingNativeWindows;
using testing::runningApp;

// Only a zero size or an empty URL is replaced: a width of -5 is stored unchanged. Ids are
// consecutive whatever the name, so if the first window has id 7, "settings" has 8 and the third
// is "window-9". The exact differences hold only while nothing else makes windows between these
// calls.
TEST(WebviewWindow, UnnamedWindowsAreNamedByTheirIdAndTheDefaultsFillZeroes) {
  auto first = NewWindow({});
  WebviewWindowOptions named;
  named.Name = "settings";
  auto second = NewWindow(named);
  auto third = NewWindow({});
  EXPECT_EQ(second->ID(), first->ID() + 1);  // a named window takes an id too
  EXPECT_EQ(third->ID(), first->ID() + 2);
  EXPECT_EQ(first->Name(), "window-" + std::to_string(first->ID()));
  EXPECT_EQ(second->Name(), "settings");
  EXPECT_EQ(third->Name(), "window-" + std::to_string(third->ID()));

  WebviewWindowOptions o = first->options();
  EXPECT_EQ(o.Width, 800);
  EXPECT_EQ(o.Height, 600);
  EXPECT_EQ(o.URL, "/");

  WebviewWindowOptions odd;
  odd.Width = -5;
  odd.Height = 10;
  odd.URL = "/page";
  o = NewWindow(odd)->options();
  EXPECT_EQ(o.Width, -5);
  EXPECT_EQ(o.Height, 10);
  EXPECT_EQ(o.URL, "/page");
}

TEST(WebviewWindow, InlineHtmlGetsTheEventShimOnlyWhenSimpleEmitsAreAllowed) {
  WebviewWindowOptions o;
  o.HTML = "<p>hi</p>";
  EXPECT_EQ(NewWindow(o)->options().HTML, "<p>hi</p>");
  o.AllowSimpleEventEmit = true;
  std::string html = NewWindow(o)->options().HTML;
  // The shim is put in front of the markup, which itself stays unchanged at the end.
  EXPECT_NE(html.find("data-fenro-inline-event-shim"), std::string::npos);
  EXPECT_TRUE(html.ends_with("<p>hi</p>"));
}

TEST(WebviewWindow, TheClosingEventOfThePlatformClosesTheWindowThroughTheMapping) {
  runningApp r({});
  recordingNativeWindows natives(*r.app);
  r.start();

  auto mapped = r.app->Window.New();
  WebviewWindowOptions unmappedOptions;
  unmappedOptions.Windows.EventMapping.emplace();  // present and empty: no common events at all
  auto unmapped = r.app->Window.NewWithOptions(unmappedOptions);
  ASSERT_NE(natives.of(*mapped), nullptr);

  // Both windows receive the same platform event, so the mapping alone accounts for the different
  // outcomes.
  for (auto& w : {mapped, unmapped}) w->HandleWindowEvent(events::Windows::WindowClosing);
  ASSERT_TRUE(eventually([&] { return mapped->isDestroyed(); }));
  // Awaited separately, as a window can already be marked destroyed while the manager still lists
  // it.
  EXPECT_TRUE(eventually([&] { return !r.app->Window.GetByID(mapped->ID()).second; }));
  EXPECT_EQ(natives.of(*mapped)->callsStartingWith("close"), std::vector<std::string>{"close"});
  EXPECT_TRUE(mapped->shouldUnconditionallyClose());

  // The closing event of the platform raised nothing for the window without a mapping (given room
  // to show itself).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // An absence cannot be awaited, hence the fixed pause before these checks; by then the mapped
  // window has gone through its whole close.
  EXPECT_FALSE(unmapped->isDestroyed());
  EXPECT_TRUE(r.app->Window.GetByID(unmapped->ID()).second);
  EXPECT_TRUE(natives.of(*unmapped)->callsStartingWith("close").empty());
}

TEST(WebviewWindow, KeyBindingsOfTheOptionsSkipTextsThatDoNotParse) {
  auto errors = std::make_shared<testing::errorLog>();
  runningApp r(testing::reportingTo(errors));
  recordingNativeWindows natives(*r.app);
  r.start();
  std::atomic<int> saved{0};
  WebviewWindowOptions o;
  o.KeyBindings["ctrl+s"] = [&](const std::shared_ptr<Window>&) { saved.fetch_add(1); };
  o.KeyBindings["ctrl+nonsense"] = [](const std::shared_ptr<Window>&) {};
  auto window = r.app->Window.NewWithOptions(o);

  // Read without waiting: the bad text is reported while the window is being made. Exactly one
  // error also shows that "ctrl+s" was accepted.
  ASSERT_EQ(errors->get().size(), 1u);
  EXPECT_TRUE(errors->get()[0].starts_with("invalid keybinding: ")) << errors->get()[0];
  // The binding was given as "ctrl+s", so this match shows that case is ignored.
  EXPECT_TRUE(window->processKeyBinding("Ctrl+S"));
  // The true result says only that a binding was found; the callback may run later on another
  // thread, which is why the counter is atomic.
  EXPECT_TRUE(eventually([&] { return saved.load() == 1; }));
}

TEST(WebviewWindow, EscapeAndLostFocusHideTheWindowWhenAsked) {
  runningApp r({});
  recordingNativeWindows natives(*r.app);
  r.start();
  WebviewWindowOptions o;
  o.HideOnEscape = true;
  o.HideOnFocusLost = true;
  auto window = r.app->Window.NewWithOptions(o);
  auto hidden = [&] { return window->options().Hidden; };

  EXPECT_TRUE(window->processKeyBinding("ESCAPE"));
  ASSERT_TRUE(eventually(hidden));
  window->Show();
  // Showing must clear the flag first, otherwise the lost-focus check below would pass on what
  // Escape left behind.
  ASSERT_FALSE(hidden());
  window->HandleWindowEvent(events::Common::WindowLostFocus);
  EXPECT_TRUE(eventually(hidden));

  auto plain = r.app->Window.New();
  // Without HideOnEscape the key is not claimed, and false tells the caller so.
  EXPECT_FALSE(plain->processKeyBinding("ESCAPE"));
}

TEST(WebviewWindow, RunMakesOneNativeHalfHoweverOftenItIsCalled) {
  runningApp r({});
  recordingNativeWindows natives(*r.app);
  r.start();
  auto window = NewWindow({});
  std::vector<std::thread> callers;
  // Four threads race to run the window and a fifth call follows once they are done; the recorder
  // must still hold a single "run".
  for (int i = 0; i < 4; ++i) callers.emplace_back([&] { window->Run(); });
  for (auto& t : callers) t.join();
  window->Run();
  ASSERT_NE(natives.of(*window), nullptr);
  EXPECT_EQ(natives.of(*window)->callsStartingWith("run"), std::vector<std::string>{"run"});
  // Run was called from other threads, yet the native half must have been reached on the main
  // thread only.
  EXPECT_TRUE(natives.of(*window)->callsOffMainThread().empty());

  auto destroyed = NewWindow({});
  destroyed->markAsDestroyed();
  // Running a destroyed window is ignored: no native half is made for it.
  destroyed->Run();
  EXPECT_EQ(destroyed->impl(), nullptr);
}

// No recorder is installed here, so Run has nothing to make the native half from; it reports one
// error naming the window and leaves impl null.
TEST(WebviewWindow, RunWithoutNativeWindowsInTheBuildReportsIt) {
  auto errors = std::make_shared<testing::errorLog>();
  runningApp r(testing::reportingTo(errors));
  r.start();
  auto window = NewWindow({});
  window->Run();
  EXPECT_EQ(window->impl(), nullptr);
  EXPECT_EQ(errors->get(),
            std::vector<std::string>{"window '" + window->Name() +
                                     "' cannot run: this build has no native windows"});
}

TEST(WindowManager, AWindowMadeBeforeRunIsRegisteredAtOnceAndRunsWithTheApplication) {
  runningApp r({});
  recordingNativeWindows natives(*r.app);
  std::vector<unsigned> created;
  r.app->Window.OnCreate([&](const std::shared_ptr<Window>& w) { created.push_back(w->ID()); });
  auto window = r.app->Window.New();
  // Checked straight after New, so the creation callback must have run within that call, before
  // the application has started.
  EXPECT_EQ(created, std::vector<unsigned>{window->ID()});
  EXPECT_EQ(r.app->Window.GetAll().size(), 1u);
  EXPECT_EQ(window->impl(), nullptr);

  r.start();
  // This wait comes first because the next one dereferences the recorded native half, which is
  // null until start has run the window.
  ASSERT_TRUE(eventually([&] { return natives.of(*window) != nullptr; }));
  EXPECT_TRUE(eventually([&] { return !natives.of(*window)->callsStartingWith("run").empty(); }));
}

}  // namespace
}  // namespace fenro::application
