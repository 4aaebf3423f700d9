#pragma once

// The client's own rooms, made and attached for start-up: the main and chat windows, the settings
// window, the tray with its menus, the pages' context menus, the toasts with their worker, the
// taskbar badges, login keeping with the orderly exit, and the system's browser.
//
//   int main() {
//     clientRooms rooms;   // outlives clientMain: the framework's shut-down and the loop end first
//     return clientMain(args, systemEnvironment(), rooms);
//   }
//
// Start-up hands over the toast service and the dock service it made; the worker and the badge
// service start and stop them, so neither is registered with the framework on its own.

#include <memory>
#include <optional>
#include <vector>

#include "desktop/internal/autostart/autostart.hpp"
#include "desktop/internal/desktop/badges.hpp"
#include "desktop/internal/desktop/context_menus.hpp"
#include "desktop/internal/desktop/notification_worker.hpp"
#include "desktop/internal/desktop/notifications.hpp"
#include "desktop/internal/desktop/session.hpp"
#include "desktop/internal/desktop/settings_window.hpp"
#include "desktop/internal/desktop/startup.hpp"
#include "desktop/internal/desktop/system_browser.hpp"
#include "desktop/internal/desktop/tray.hpp"
#include "desktop/internal/desktop/windows.hpp"
#include "desktop/internal/pagescripts/page_scripts.hpp"

namespace koravel::desktop {

class clientRooms final : public clientAssembly {
 public:
  clientRooms() = default;
  clientRooms(const clientRooms&) = delete;
  clientRooms& operator=(const clientRooms&) = delete;

  void attach(desktopApp& app,
              const std::shared_ptr<fenro::services::notifications::NotificationService>& toasts,
              const std::shared_ptr<fenro::services::dock::DockService>& dock) override;
  void attachApplication(desktopApp& app) override;
  [[nodiscard]] std::vector<fenro::application::Service> services() override;
  void makeTray(desktopApp& app) override { tray_.makeTray(app); }
  void makeMenu(desktopApp& app) override { tray_.makeMenu(app); }

 private:
  // The client windows inject the page scripts' bundles compiled into the program.
  clientWindowRoom windows_{pagescripts::bundled()};
  desktopTray tray_;
  pageContextMenus menus_;
  std::shared_ptr<notificationLifecycle> worker_;
  std::shared_ptr<badgeService> badges_;
  // Its destructor waits for its tasks, which end once the worker has stopped.
  std::optional<toastNotifications> toasts_;
  // These stand on the framework's application.
  std::optional<autostart::FrameworkManager> startup_;
  std::optional<settingsWindowRoom> settings_;
  std::optional<systemBrowser> browser_;
  std::optional<applicationSession> session_;
  std::optional<sessionKeeper> keeper_;
};

}  // namespace koravel::desktop
