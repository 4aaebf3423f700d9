// A window's side of context menus: the page names a registered menu, the window shows it.

#include "framework/pkg/application/menu/context_menu.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application {

void WebviewWindow::OpenContextMenu(const ContextMenuData& data) {
  App* app = app_;
  if (app == nullptr) return;
  auto [menu, found] = app->ContextMenu.Get(data.Id);
  if (!found || !menu) {
    Error("no context menu found for id: {}", data.Id);
    return;
  }
  menu->setContextData(data);
  std::shared_ptr<Menu> shown = menu;
  whenLive([&](webviewWindowImpl& native) { native.openContextMenu(shown, data); });
}

}  // namespace fenro::application
