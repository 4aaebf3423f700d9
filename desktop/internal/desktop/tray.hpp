#pragma once

// The tray icon, its menu and the application menu: the client's permanent handle while its
// windows are closed. The icon shows whether anything is unread, its menu the unread counts and
// the connection status; every click becomes a command for the loop.
//
//   desktopTray tray;
//   app.tray = &tray;
//   tray.makeTray(app);   // both before the framework runs, after app.app is set
//   tray.makeMenu(app);
//   ...
//   app.tray->updateTray(app);   // on the loop, after any change of counts or status

#include <memory>
#include <string>
#include <vector>

#include "desktop/internal/desktop/desktop.hpp"

namespace fenro::application {
class MenuItem;
class SystemTray;
}  // namespace fenro::application

namespace koravel::desktop {

class desktopTray final : public clientTray {
 public:
  // The tray with its nine items, the tooltip "Koravel" and the plain picture; a click on the icon
  // opens the main window. Once, before the framework runs.
  void makeTray(desktopApp& app);
  // The application menu: a "Koravel" submenu and the standard Edit submenu. Once, before the
  // framework runs.
  void makeMenu(desktopApp& app);

  // On the loop: the unread and status lines, the tooltip and the picture from the client's state,
  // then the badges and the desktop state. The lines change on the main thread, after this returns.
  void updateTray(desktopApp& app) override;
  // The "Open chat" items of the tray menu and of the application menu, changed on the main thread.
  void showChatMenuItems(desktopApp& app, bool shown) override;

 private:
  std::shared_ptr<fenro::application::SystemTray> icon_;
  std::shared_ptr<fenro::application::MenuItem> unread_;
  std::shared_ptr<fenro::application::MenuItem> status_;
  std::vector<std::shared_ptr<fenro::application::MenuItem>> chatItems_;
  // Whether the picture shown carries the unread dot: the icon is made again only on a change.
  bool unreadPicture_ = false;
  // The tooltip last logged.
  std::string tooltip_;
};

}  // namespace koravel::desktop
