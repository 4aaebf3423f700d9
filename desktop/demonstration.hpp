#pragma once

// The rooms the program runs with until the client's own windows, tray, menus, toasts, badges and
// login keeping are wired in: one window with a small page of the program's own, to click and to
// type into. A second launch shows it again; closing it ends the program, since there is no tray
// to keep it running. Everything else the loop asks of the rooms has nothing to act on here.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/internal/desktop/desktop.hpp"
#include "desktop/internal/desktop/startup.hpp"

namespace koravel {

class demonstrationRooms final : public desktop::clientAssembly,
                                 public desktop::clientWindows,
                                 public desktop::clientSettings,
                                 public desktop::clientTray,
                                 public desktop::clientMenus,
                                 public desktop::clientToasts,
                                 public desktop::clientBadges,
                                 public desktop::clientSession,
                                 public desktop::clientBrowser {
 public:
  // --- clientAssembly
  void attach(desktop::desktopApp& app,
              const std::shared_ptr<fenro::services::notifications::NotificationService>& toasts,
              const std::shared_ptr<fenro::services::dock::DockService>& dock) override;
  std::vector<fenro::application::Service> services() override { return {}; }
  void makeTray(desktop::desktopApp&) override {}
  void makeMenu(desktop::desktopApp&) override {}
  fenro::Result<> initializeToasts() override;

  // --- clientWindows: the demonstration window stands in for the main window.
  desktop::windowRef newWindow(desktop::desktopApp& app, std::string_view role,
                               std::string_view title, std::string_view address, std::int64_t width,
                               std::int64_t height) override;
  void openMain(desktop::desktopApp& app, std::string_view path) override;
  void openChatView(desktop::desktopApp& app) override { openMain(app, ""); }
  void openChatTab(desktop::desktopApp& app) override { openMain(app, ""); }
  void openPageTab(desktop::desktopApp& app, std::string_view, bool) override { openMain(app, ""); }
  void openChatWindow(desktop::desktopApp& app, bool) override { openMain(app, ""); }
  void closeChatWindow(desktop::desktopApp&) override {}
  void rememberChatWindow(desktop::desktopApp&, bool) override {}
  void updateWindowTitles(desktop::desktopApp&) override {}
  void saveSizes(desktop::desktopApp& app) override { app.geometrySaveAt = {}; }
  void refreshScreens(desktop::desktopApp&) override {}

  // --- clientSettings: the demonstration shows the same window.
  void showSettings(desktop::desktopApp& app) override { openMain(app, ""); }
  void refreshSettings(desktop::desktopApp&) override {}
  void configure(desktop::desktopApp&, const desktop::packet&) override {}

  // --- clientTray, clientMenus, clientToasts, clientBadges: none in the demonstration.
  void updateTray(desktop::desktopApp&) override {}
  void showChatMenuItems(desktop::desktopApp&, bool) override {}
  void showTabMenu(desktop::desktopApp&, const desktop::windowRef&, std::int64_t, std::int64_t,
                   std::string_view, std::int64_t, bool) override {}
  void showAppMenu(desktop::desktopApp&, const desktop::windowRef&, std::int64_t,
                   std::int64_t) override {}
  void removeTabMenu(desktop::desktopApp&, const desktop::windowRef&) override {}
  void deliver(desktop::desktopApp&, const inbox::Notice&) override {}
  void testNotification(desktop::desktopApp&, bool) override {}
  void maybeAskForNotifications(desktop::desktopApp&) override {}
  void authorizeNotifications(desktop::desktopApp&,
                              std::function<void(desktop::desktopApp&)>) override {}
  void reportNotificationError(desktop::desktopApp& app, const fenro::Error& err) override;
  void updateBadges(desktop::desktopApp&) override {}

  // --- clientSession: no login to keep; the exit is the framework's quit.
  void preserveSession(desktop::desktopApp&) override {}
  void scheduleSessionSave(desktop::desktopApp&) override {}
  void quit(desktop::desktopApp& app, std::string_view reason) override;
  fenro::Result<> enableLinkTabs(desktop::desktopApp&, const desktop::windowRef&) override {
    return {};
  }
  void watchSessionResponses(desktop::desktopApp&, const desktop::windowRef&) override {}

  // --- clientBrowser
  void openURL(const std::string&) override {}
};

}  // namespace koravel
