/*
 * These tests drive the application's updater through the updater::Host it is bound to and look at
 * the results on the application's side: custom events, windows and the main loop. Emitting and
 * listening are tested before start(), while the window and quit tests call start() because they
 * need a running loop. Listeners run on other threads, so what they record is kept under a mutex
 * and polled with eventually.
 */
#include "framework/pkg/application/updater_host/updater_host.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/pkg/application/events/event_processor.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/webview_window_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/updater/updater.hpp"

namespace fenro::application {
namespace {

using nlohmann::json;
using testing::eventually;
using testing::recordingNativeWindows;
using testing::runningApp;

// The dynamic_cast shows that the updater holds this application's updaterHost rather than some
// other Host; the "unconfigured" state comes with it, before any setup.
TEST(UpdaterHost, TheApplicationsUpdaterIsUnconfiguredAndBoundToIt) {
  runningApp r({});
  ASSERT_NE(r.app->Updater, nullptr);
  EXPECT_EQ(r.app->Updater->GetState(), "unconfigured");
  EXPECT_NE(dynamic_cast<updaterHost*>(r.app->Updater->host().get()), nullptr);
}

// The number of values decides the shape a listener hears: none arrives as null, one arrives as
// itself, and several arrive as one array, so "a" and 2 become ["a", 2]. The result of Emit tells
// whether a hook cancelled the event, not whether anyone listened.
TEST(UpdaterHost, EmitsPackTheirValuesAndListenersHearUntilRemoved) {
  runningApp r({});
  updater::Host& host = *r.app->Updater->host();
  std::mutex mu;
  std::vector<json> heard;
  auto remove = host.OnEvent("fenro:updater:progress", [&](const json& data, const std::string&) {
    std::lock_guard guard(mu);
    heard.push_back(data);
  });
  // Copies under the lock, so the checks never read the vector while a listener appends to it.
  auto got = [&] {
    std::lock_guard guard(mu);
    return heard;
  };

  EXPECT_FALSE(host.Emit("fenro:updater:progress", {}));
  EXPECT_FALSE(host.Emit("fenro:updater:progress", {json(5)}));
  EXPECT_FALSE(host.Emit("fenro:updater:progress", {json("a"), json(2)}));
  ASSERT_TRUE(eventually([&] { return got().size() == 3; }));
  std::vector<json> seen = got();
  std::sort(seen.begin(), seen.end());  // listeners run on tasks of their own
  std::vector<json> want{json(nullptr), json(5), json::array({"a", 2})};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(seen, want);

  remove();
  EXPECT_FALSE(host.Emit("fenro:updater:progress", {json(6)}));
  // Room for the removed listener, had it stayed, to hear the event.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(got().size(), 3u);

  // A hook may cancel an event, and only then does Emit give true; the false results above are the
  // uncancelled case.
  r.app->customEventProcessor->RegisterHook(
      "fenro:updater:error", [](const std::shared_ptr<CustomEvent>& e) { e->Cancel(); });
  EXPECT_TRUE(host.Emit("fenro:updater:error", {}));
}

TEST(UpdaterHost, OpensItsWindowFromTheTemplateAndShowsIt) {
  runningApp r({});
  // Must exist before the window opens, since it supplies the recorded native halves that are
  // asked for their calls below.
  recordingNativeWindows natives(*r.app);
  r.start();
  updater::Host& host = *r.app->Updater->host();
  auto handle = host.OpenWindow({.Title = "Update",
                                 .Width = 420,
                                 .Height = 300,
                                 .Frameless = true,
                                 .AlwaysOnTop = true,
                                 .DisableResize = true,
                                 .InitialHTML = "<!DOCTYPE html><p>new version</p>"});
  ASSERT_NE(handle, nullptr);
  // The handle hides the window behind the updater's interface, so the test finds the real one
  // through the window manager, where it must be the only entry.
  auto all = r.app->Window.GetAll();
  ASSERT_EQ(all.size(), 1u);
  auto window = std::dynamic_pointer_cast<WebviewWindow>(all[0]);
  ASSERT_NE(window, nullptr);

  WebviewWindowOptions o = window->options();
  EXPECT_EQ(o.Title, "Update");
  EXPECT_EQ(o.Width, 420);
  EXPECT_EQ(o.Height, 300);
  EXPECT_TRUE(o.Frameless);
  EXPECT_TRUE(o.AlwaysOnTop);
  EXPECT_TRUE(o.DisableResize);
  EXPECT_TRUE(o.AllowSimpleEventEmit);
  // The template's HTML comes back with the shim's script element placed after the doctype, which
  // happens only because simple event emission is on.
  EXPECT_TRUE(o.HTML.starts_with("<!DOCTYPE html>\n<script data-fenro-inline-event-shim>"));
  EXPECT_TRUE(o.HTML.ends_with("<p>new version</p>"));
  // Shown: it runs at once, and its native half shows it with its first page.
  EXPECT_FALSE(o.Hidden);
  ASSERT_NE(natives.of(*window), nullptr);
  EXPECT_EQ(natives.of(*window)->callsStartingWith("run"), std::vector<std::string>{"run"});

  // WindowSizer is a second base of the handle's class, unrelated to WindowHandle, so only a
  // dynamic_cast can cross from one to the other.
  auto* sizer = dynamic_cast<updater::WindowSizer*>(handle.get());
  ASSERT_NE(sizer, nullptr);
  sizer->SetSize(500, 360);
  EXPECT_EQ(window->options().Width, 500);
  EXPECT_EQ(natives.of(*window)->callsStartingWith("setSize"),
            std::vector<std::string>{"setSize 500 360"});

  handle->Close();
  // Close only queues the closing event, so the window leaves the manager some time later and has
  // to be polled for.
  EXPECT_TRUE(eventually([&] { return r.app->Window.GetAll().empty(); }));
}

TEST(UpdaterHost, AWindowOfTheCallersOwnEmitsAsItself) {
  runningApp r({});
  std::mutex mu;
  std::string sender;
  r.app->Event.On("fenro:updater:meta", [&](const std::shared_ptr<CustomEvent>& e) {
    std::lock_guard guard(mu);
    sender = e->Sender;
  });
  WebviewWindowOptions o;
  o.Name = "own-updater";
  // The window is never run: an event emitted through its handle needs no native half, and carries
  // the window's own name as its Sender.
  auto handle = NewWindow(o)->AsUpdaterWindow();
  EXPECT_FALSE(handle->EmitEvent("fenro:updater:meta", {json("1.0")}));
  EXPECT_TRUE(eventually([&] {
    std::lock_guard guard(mu);
    return sender == "own-updater";
  }));
}

TEST(UpdaterHost, QuitBeforeRunDoesNothing) {
  runningApp r({});
  // Quit comes before start() on purpose: a request made this early must not be remembered and end
  // the loop once it runs.
  r.app->Updater->host()->Quit();
  r.start();
  EXPECT_TRUE(InvokeSync(*r.app, [] {}));  // the loop still runs
}

}  // namespace
}  // namespace fenro::application
