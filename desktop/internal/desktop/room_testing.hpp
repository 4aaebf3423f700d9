#pragma once

// The fixture of the window rooms' host tests: a running application whose windows get recording
// native halves, one screen laid out, a controller configured for the test server with recording
// rooms for everything but the windows, and a settings file of its own.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/internal/autostart/autostart_testing.hpp"
#include "desktop/internal/config/config_testing.hpp"
#include "desktop/internal/desktop/desktop_testing.hpp"
#include "desktop/internal/desktop/settings_window.hpp"
#include "desktop/internal/desktop/windows.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/webview_window_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace koravel::desktop::testing {

namespace app_testing = fenro::application::testing;

inline Screen monitor(std::string id, std::int64_t x, std::int64_t y, std::int64_t w,
                      std::int64_t h, bool primary = false) {
  const Rect bounds{x, y, w, h};
  return Screen{.ID = std::move(id),
                .ScaleFactor = 1.0F,
                .X = x,
                .Y = y,
                .Size = {w, h},
                .Bounds = bounds,
                .PhysicalBounds = bounds,
                .WorkArea = bounds,
                .PhysicalWorkArea = bounds,
                .IsPrimary = primary};
}

inline std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

inline const pageScripts kTestScripts{.documentStart = "window.__early=1;",
                                      .bridge = "window.__bridged=(window.__bridged||0)+1;"};

class roomFixture : public ::testing::Test {
 protected:
  roomFixture() : running_(app_testing::reportingTo(errors_)), natives_(*running_.app) {
    // A native window starts where and as large as its options say, as a real one does.
    app_testing::parts().newWebviewWindowImpl =
        [made = app_testing::parts().newWebviewWindowImpl](WebviewWindow& parent) {
          auto impl = made(parent);
          const auto o = parent.options();
          static_cast<app_testing::recordingWebviewImpl&>(*impl).change([&](auto& s) {
            s.x = o.X;
            s.y = o.Y;
            s.width = o.Width;
            s.height = o.Height;
            s.minimised = o.StartState == fenro::application::WindowStates::Minimised;
          });
          return impl;
        };
    running_.start();
    running_.platform->setScreens({monitor("1", 0, 0, 1920, 1080, true)});
    (void)running_.app->RefreshKoravelScreens();
    rooms.attach(app);
    app.windows = &windows;
    app.settingsPage = &settings;
    app.app = running_.app;
    app.cfg.Server = std::string(kServer);
    app.nonce = std::string(kNonce);
    app.settings = config::pathText(folder / "settings.json");
    app.logger = logging::Logger(log);
  }

  // What the window's native half was asked, and its state.
  app_testing::recordingWebviewImpl& native(const windowRef& window) {
    auto* made = natives_.of(dynamic_cast<WebviewWindow&>(*window));
    EXPECT_NE(made, nullptr);
    return *made;
  }
  [[nodiscard]] WebviewWindowOptions optionsOf(const windowRef& window) const {
    return dynamic_cast<WebviewWindow&>(*window).options();
  }
  // Runs the commands queued so far, as the loop would.
  void runQueued() {
    while (auto cmd = app.commands.TryReceive()) app.run(*cmd);
  }
  // Waits until `n` commands are queued (listeners enqueue from tasks of their own), then runs
  // them.
  [[nodiscard]] bool runWhenQueued(std::size_t n) {
    if (!app_testing::eventually([&] { return app.commands.Size() >= n; })) return false;
    runQueued();
    return true;
  }
  void layScreens(std::vector<Screen> screens) {
    running_.platform->setScreens(std::move(screens));
  }

  // The client's objects come first, so that they outlive the application: its windows' listeners
  // reach them from tasks that may still run while the application ends.
  desktopApp app;
  recordingRooms rooms;
  autostart::testing::recordingManager startup;
  clientWindowRoom windows{kTestScripts};
  settingsWindowRoom settings{windows, startup, "https://default.koravel.example"};
  config::testing::scratchFolder folder;
  std::shared_ptr<recordingLog> log = std::make_shared<recordingLog>();
  std::shared_ptr<app_testing::errorLog> errors_ = std::make_shared<app_testing::errorLog>();
  app_testing::runningApp running_;
  app_testing::recordingNativeWindows natives_;
};

}  // namespace koravel::desktop::testing
