#pragma once

// The two native menus a service page asks for through the bridge: the menu of an in-page tab
// ("Open in new tab", "Open in new window", "Close tab") and the menu of the page's app button
// ("App Settings", "Exit"). Each window gets its own pair, registered with the framework under
// "koravel-tabs-<window id>" and "koravel-app-<window id>", built on first use and kept until the
// window goes. A choice becomes a command for the loop, which checks it again there: the session
// of the opening must still be the current one and the window still the main or the chat window.
//
//   pageContextMenus menus;
//   app.menus = &menus;   // the loop calls it for "tab-menu" and "app-menu" packets
//   ...
//   app.menus->removeTabMenu(app, app.chat);   // before the client closes a window

#include <cstdint>
#include <string_view>

#include "desktop/internal/desktop/desktop.hpp"

namespace koravel::desktop {

class pageContextMenus final : public clientMenus {
 public:
  // On the loop. Each opening shows the menu at the page's point from the main thread, so the
  // loop never waits while the popup shows.
  void showTabMenu(desktopApp& app, const windowRef& window, std::int64_t x, std::int64_t y,
                   std::string_view path, std::int64_t tabID, bool pinned) override;
  // The page's theme, which the loop has just remembered, goes with the opening.
  void showAppMenu(desktopApp& app, const windowRef& window, std::int64_t x,
                   std::int64_t y) override;
  void removeTabMenu(desktopApp& app, const windowRef& window) override;
};

}  // namespace koravel::desktop
