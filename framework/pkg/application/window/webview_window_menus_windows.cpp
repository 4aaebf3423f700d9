// A window's menus: its menu bar (built at creation from its own menu or the application's),
// shown, hidden and themed; its context menus, built afresh at every opening; and the commands
// both send back.

#include "framework/pkg/application/menu/native_menu.hpp"
#include "framework/pkg/application/window/webview_window_windows.hpp"
#include "framework/pkg/w32/menubar_windows.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::application {

namespace {

// Posted to the window once a context menu's popup has closed, after the command it chose (the
// system posts that first): a popup closed without a choice is let go then, so that a later
// command of the menu bar, numbered alike, never reaches it. The word parameter is the opening's
// generation.
constexpr UINT kContextMenuClosed = WM_APP + 0x4D;

using nativeParts =
    std::vector<std::pair<std::shared_ptr<MenuItem>, std::shared_ptr<menuItemImpl>>>;

// Every item of `menu` and of its submenus, with the native counterpart it has now.
void collectNativeParts(const std::shared_ptr<Menu>& menu, nativeParts& parts) {
  if (!menu) return;
  for (const std::shared_ptr<MenuItem>& item : menu->Items()) {
    parts.emplace_back(item, item->impl());
    collectNativeParts(item->GetSubmenu(), parts);
  }
}

// Backdrops of a translucent window under which the system's menu bar may not show.
bool hidesMenuBar(const WebviewWindowOptions& o) {
  const BackdropType backdrop = o.Windows.BackdropType;
  return o.BackgroundType == 2 && backdrop >= 2 && backdrop <= 4;
}

}  // namespace

void windowsWebviewWindow::buildMenuBar() {
  const WebviewWindowOptions o = options();
  if (o.Frameless || o.Windows.DisableMenu) return;
  std::shared_ptr<Menu> model = o.Windows.Menu;
  if (!model && o.UseApplicationMenu) model = host_.applicationMenu();
  if (!model) return;
  if (Result<> updated = model->Update(); !updated) host_.handleError(updated.error());
  menu_ = Win32Menu::New({.isPopup = false, .parentWindow = &parent_, .menuData = model});
  menu_->Update();
  menuModel_ = model;
}

void windowsWebviewWindow::setMenu(const std::shared_ptr<Menu>& menu) {
  const WebviewWindowOptions o = options();
  if (!menu || o.Windows.DisableMenu || hwnd_ == nullptr || gone_) return;
  // The shown bar's items, with their counterparts now: a bar that cannot be attached gives them
  // back, since building it points them at the new one. The old bar frees its items' bitmaps
  // when it is destroyed.
  nativeParts shown;
  if (menu_) collectNativeParts(menuModel_.lock(), shown);
  if (Result<> updated = menu->Update(); !updated) host_.handleError(updated.error());
  std::shared_ptr<Win32Menu> bar = Win32Menu::New(
      {.isPopup = false, .parent = hwnd_, .parentWindow = &parent_, .menuData = menu});
  bar->Update();
  // A build that failed (and said so) has no menu: attaching none would take the shown bar away.
  if (bar->handle() == nullptr || !w32::SetMenu(hwnd_, bar->handle())) {
    bar->Destroy();
    for (auto& [item, impl] : shown) item->setImpl(std::move(impl));
    return;
  }
  if (std::shared_ptr<Win32Menu> old = std::exchange(menu_, bar)) old->Destroy();
  menuModel_ = menu;
  if (menubarTheme_) {
    host_.debug("Applying menubar theme in setMenu", {{"window", parent_.ID()}});
    menubarTheme_->SetMenuBackground(menu_->handle());
    (void)w32::InvalidateRect(hwnd_, nullptr, true);
  } else {
    host_.debug("No menubar theme to apply in setMenu");
  }
  (void)w32::DrawMenuBar(hwnd_);
  if (hidesMenuBar(o)) {
    host_.debug(
        "Warning: Menubars may be invisible when using translucent backgrounds with "
        "Mica/Acrylic/Tabbed effects");
  }
}

void windowsWebviewWindow::installMenuBarTheme(const w32::MenuBarColours& colours) {
  menubarTheme_ = std::make_unique<w32::MenuBarTheme>(colours);
  menubarTheme_->Init();
  if (!menu_ || menu_->handle() == nullptr) return;
  menubarTheme_->SetMenuBackground(menu_->handle());
  (void)w32::DrawMenuBar(hwnd_);
  (void)w32::InvalidateRect(hwnd_, nullptr, true);
}

void windowsWebviewWindow::dropMenuBarTheme() {
  menubarTheme_.reset();
  if (!menu_ || menu_->handle() == nullptr) return;
  w32::ResetMenuBackground(menu_->handle());
  (void)w32::DrawMenuBar(hwnd_);
  (void)w32::InvalidateRect(hwnd_, nullptr, true);
}

void windowsWebviewWindow::processMenuCommand(WPARAM wParam) {
  if (!menu_ && !currentlyOpenContextMenu_) return;
  const auto id = static_cast<std::uint16_t>(LOWORD(wParam));
  bool taken = false;
  if (std::shared_ptr<Win32Menu> context = std::exchange(currentlyOpenContextMenu_, nullptr)) {
    taken = context->ProcessCommand(id);
    // Its popup has closed; the items' counterparts let go of it with it.
    context->Destroy();
  }
  if (!taken && menu_) (void)menu_->ProcessCommand(id);
}

void windowsWebviewWindow::contextMenuClosed(std::uint64_t generation) {
  if (generation != contextMenuGeneration_ || !currentlyOpenContextMenu_ ||
      currentlyOpenContextMenu_->isShowing()) {
    return;
  }
  std::exchange(currentlyOpenContextMenu_, nullptr)->Destroy();
}

void windowsWebviewWindow::dropMenus() {
  if (std::shared_ptr<Win32Menu> context = std::exchange(currentlyOpenContextMenu_, nullptr)) {
    context->Destroy();
  }
  if (!menu_) return;
  // A menu still attached would be destroyed a second time with the window.
  if (hwnd_ != nullptr && w32::GetMenu(hwnd_) == menu_->handle()) {
    (void)w32::SetMenu(hwnd_, nullptr);
  }
  std::exchange(menu_, nullptr)->Destroy();
}

void windowsWebviewWindow::showMenuBar() {
  if (options().Windows.DisableMenu || !menu_) return;
  (void)w32::SetMenu(hwnd_, menu_->handle());
}

void windowsWebviewWindow::hideMenuBar() {
  if (!menu_) return;
  (void)w32::SetMenu(hwnd_, nullptr);
}

void windowsWebviewWindow::toggleMenuBar() {
  if (options().Windows.DisableMenu || !menu_) return;
  if (w32::GetMenu(hwnd_) != nullptr) {
    (void)w32::SetMenu(hwnd_, nullptr);
  } else {
    (void)w32::SetMenu(hwnd_, menu_->handle());
  }
  if (chromium_) chromium_->Resize();
  (void)w32::UpdateWindow(hwnd_);
  focus();
}

void windowsWebviewWindow::openContextMenu(const std::shared_ptr<Menu>& menu,
                                           const ContextMenuData& data) {
  if (hwnd_ == nullptr || gone_) return;
  // Closures keep running inside a popup's modal loop: a second opening then would destroy the
  // menu being tracked, and the system would not show the new one beside it anyway.
  if (currentlyOpenContextMenu_ && currentlyOpenContextMenu_->isShowing()) {
    host_.debug("A context menu is already showing", {{"window", parent_.Name()}, {"id", data.Id}});
    return;
  }
  if (std::shared_ptr<Win32Menu> previous = std::exchange(currentlyOpenContextMenu_, nullptr)) {
    previous->Destroy();
  }
  std::shared_ptr<Win32Menu> popup =
      Win32Menu::New({.isPopup = true, .parent = hwnd_, .menuData = menu});
  popup->Update();
  currentlyOpenContextMenu_ = popup;
  const std::uint64_t generation = ++contextMenuGeneration_;

  const auto [clientX, clientY] =
      nativemenu::contextMenuClientPoint(data.X, data.Y, getZoom(), DPI().first);
  const w32::POINT screen = w32::ClientToScreen(hwnd_, w32::POINT{clientX, clientY});
  // Closures inside the popup's loop may drop the record.
  const std::shared_ptr<nativeLiveness> liveness = liveness_;
  popup->showAt(screen.X, screen.Y, true);
  const nativeLiveness::entry inside = liveness->enter();
  if (!inside || gone_) return;
  (void)w32::PostMessage(hwnd_, kContextMenuClosed, static_cast<WPARAM>(generation), 0);
}

std::optional<LRESULT> windowsWebviewWindow::handleMenuMessage(UINT message, WPARAM wParam) {
  if (message == kContextMenuClosed) {
    contextMenuClosed(static_cast<std::uint64_t>(wParam));
    return 0;
  }
  if (message == WM_COMMAND) processMenuCommand(wParam);
  return std::nullopt;
}

}  // namespace fenro::application
