/*
 * Drives the delivery of page-bound events with windows that only count what reaches them. The
 * first test goes through Emit and the receiver New installed; the other two call a transport of
 * their own, so the counts are final when the call returns. A window's onEvent hook acts in the
 * middle of the delivery, to cancel the event or change the registry.
 */
#include "framework/pkg/application/core/event_ipc_transport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::runningApp;

// A window whose page only counts the events queued to it.
class pageWindow final : public WebviewWindow {
 public:
  pageWindow() : WebviewWindow({}) {}
  void DispatchFenroEvent(const std::shared_ptr<CustomEvent>& event) override {
    if (onEvent) onEvent(event);
    // Counted after the hook, so a window that cancels the event still counts itself as served.
    received.fetch_add(1);
  }

  std::function<void(const std::shared_ptr<CustomEvent>&)> onEvent;
  std::atomic<int> received{0};
};

TEST(EventIPCTransport, NewInstallsItAsTheOnlyPageReceiverAndEveryWindowGetsTheEvents) {
  runningApp r({});
  App& app = *r.app;
  {
    auto receivers = app.Event.pageReceivers();
    ASSERT_EQ(receivers.size(), 1u);
    EXPECT_NE(dynamic_cast<EventIPCTransport*>(receivers[0].get()), nullptr);
  }
  auto first = std::make_shared<pageWindow>();
  auto second = std::make_shared<pageWindow>();
  app.Window.Add(first);
  app.Window.Add(second);

  app.Event.Emit("one");
  app.Event.Emit("two", 2);
  EXPECT_TRUE(eventually([&] { return first->received == 2 && second->received == 2; }));
}

TEST(EventIPCTransport, ACancellingWindowStopsTheDeliveryToTheWindowsNotYetServed) {
  runningApp r({});
  App& app = *r.app;
  EventIPCTransport transport(app);
  std::vector<std::shared_ptr<pageWindow>> windows;
  for (int i = 0; i < 3; ++i) {
    windows.push_back(std::make_shared<pageWindow>());
    // Every window cancels because the order is not fixed: whichever comes first stops the other
    // two, and the counts add up to 1.
    windows.back()->onEvent = [](const std::shared_ptr<CustomEvent>& e) { e->Cancel(); };
    app.Window.Add(windows.back());
  }
  transport.DispatchFenroEvent(std::make_shared<CustomEvent>("n"));
  int served = 0;
  for (const auto& w : windows) served += w->received;
  EXPECT_EQ(served, 1);

  // An event cancelled beforehand must reach no window: the total stays 1, where a check made only
  // after serving would raise it to 2.
  auto cancelled = std::make_shared<CustomEvent>("n");
  cancelled->Cancel();
  transport.DispatchFenroEvent(cancelled);
  served = 0;
  for (const auto& w : windows) served += w->received;
  EXPECT_EQ(served, 1);
}

TEST(EventIPCTransport, AWindowMayChangeTheRegistryWhileTheEventIsDelivered) {
  runningApp r({});
  App& app = *r.app;
  EventIPCTransport transport(app);
  auto window = std::make_shared<pageWindow>();
  // Both would wait for ever if the registry stayed locked during the delivery.
  auto added = std::make_shared<pageWindow>();
  window->onEvent = [&](const std::shared_ptr<CustomEvent>&) {
    app.Window.Add(added);
    app.Window.Remove(window->ID());
  };
  app.Window.Add(window);
  transport.DispatchFenroEvent(std::make_shared<CustomEvent>("n"));
  // The count goes up after the window has removed itself from the registry; the test's own
  // pointer keeps it alive for that.
  EXPECT_EQ(window->received, 1);
  EXPECT_FALSE(app.Window.GetByID(window->ID()).second);
  EXPECT_TRUE(app.Window.GetByID(added->ID()).second);
}

}  // namespace
}  // namespace fenro::application
