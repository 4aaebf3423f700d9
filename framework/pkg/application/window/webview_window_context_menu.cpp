// A window's side of context menus: the page names a registered menu, the window shows it.

#include "framework/pkg/application/menu/context_menu.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application {

void WebviewWindow::OpenContextMenu(const ContextMenuData& data) {
  windowHost* host = host_;
  if (host == nullptr) return;
  std::shared_ptr<ContextMenu> menu = host->contextMenu(data.Id);
  if (!menu) {
    Error("no context menu found for id: {}", data.Id);
    return;
  }
  menu->setContextData(data);
  std::shared_ptr<Menu> shown = menu;
  whenLive([&](webviewWindowImpl& native) { native.openContextMenu(shown, data); });
}

}  // namespace fenro::application
