// The application menu. Client windows are made without a menu bar, so on Windows it is never
// shown; it is the framework's application menu all the same.

#include <memory>

#include "desktop/internal/desktop/menu_commands.hpp"
#include "desktop/internal/desktop/tray.hpp"
#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/application/menu/menu_roles.hpp"

namespace koravel::desktop {

void desktopTray::makeMenu(desktopApp& app) {
  namespace fa = fenro::application;
  std::shared_ptr<fa::Menu> menu = fa::NewMenu();
  std::shared_ptr<fa::Menu> product = menu->AddSubmenu("Koravel");
  product->Add("Open Koravel")->OnClick(enqueueing(app, {.action = "open-main"}));
  std::shared_ptr<fa::MenuItem> openChat = product->Add("Open chat");
  openChat->SetHidden(true).OnClick(enqueueing(app, {.action = "open-chat"}));
  chatItems_.push_back(openChat);
  product->Add("Settings…")->OnClick(enqueueing(app, {.action = "settings"}));
  product->Add("Reload")->OnClick(enqueueing(app, {.action = "reload"}));
  product->AddSeparator();
  product->Add("Quit")->OnClick(enqueueing(app, {.action = "quit", .raw = "application menu"}));
  menu->AddRole(fa::Role::EditMenu);
  app.app->Menu.Set(menu);
}

}  // namespace koravel::desktop
