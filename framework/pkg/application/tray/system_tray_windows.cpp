/*
 * Runs one tray icon from creation to removal. run() makes the window, chooses icons, adds the
 * icon, builds the popup and then subscribes to events, since each step uses the ones before.
 * Calls to the shell go out through shell_ with a record() naming the icon; messages come back
 * through wndProc to notification(), which runs the parent's handler. The light, dark and current
 * handles share the icons in ownedIcons_, and updateIcon() moves the current one. destroy() undoes
 * all this, and window_ being empty marks a tray that has not run or is gone.
 */
#include "framework/pkg/application/tray/system_tray_windows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "framework/pkg/application/events/application_event.hpp"
#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/application/menu/menu_windows.hpp"
#include "framework/pkg/application/screens/screen_windows.hpp"
#include "framework/pkg/application/tray/system_tray_native.hpp"
#include "framework/pkg/w32/app_icon_windows.hpp"
#include "framework/pkg/w32/icons_windows.hpp"
#include "framework/pkg/w32/input_windows.hpp"
#include "framework/pkg/w32/shell_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/theme_windows.hpp"
#include "framework/pkg/w32/window_windows.hpp"
#include "framework/pkg/w32/windowdata_windows.hpp"

namespace fenro::application {

// The published version-4 layout the shell expects.
static_assert(sizeof(NOTIFYICONDATAW) == 976);

namespace {

// Reads the calling thread's last error, so it must come straight after the failed call, before
// another system call replaces the code.
Error lastSystemError() {
  return w32::LastError();
}

// The tray's menu as a native popup owned by the tray's window.
class nativeTrayMenu final : public trayPopupMenu {
 public:
  // The native menu is filled from the model before the hooks are attached. The hooks stay with
  // this popup for its whole life; setModel changes only what it shows.
  nativeTrayMenu(HWND parent, std::shared_ptr<Menu> menu, SystemTray::Handler onOpen,
                 SystemTray::Handler onClose)
      : model_(std::move(menu)),
        native_(Win32Menu::New({.isPopup = true, .parent = parent, .menuData = model_})) {
    native_->Update();
    native_->OnMenuOpen(std::move(onOpen));
    native_->OnMenuClose(std::move(onClose));
  }
  // native_ is a shared pointer, so dropping it need not end the menu; the explicit Destroy does
  // not depend on who else holds it.
  ~nativeTrayMenu() override { native_->Destroy(); }

  void showAt(int x, int y) override { native_->ShowAt(x, y); }
  bool processCommand(WORD id) override { return native_->ProcessCommand(id); }
  // Stores the new model first, because the native menu does not keep it alive. Nothing is redrawn
  // until requestUpdate, which updateMenu calls next.
  void setModel(std::shared_ptr<Menu> menu) override {
    model_ = std::move(menu);
    native_->setMenuData(model_);
  }
  void requestUpdate() override { native_->requestUpdate(); }
  // Gives the address for comparison; refreshMenu uses it to tell its own model from others.
  [[nodiscard]] const Menu* model() const override { return model_.get(); }

 private:
  // The native menu holds its model weakly; the tray's menu lives as long as it is shown here.
  std::shared_ptr<Menu> model_;
  // Declared after model_, because its initializer reads model_. Members are destroyed in reverse
  // order, so the model outlives this pointer.
  std::shared_ptr<Win32Menu> native_;
};

}  // namespace

// The lambdas capture nothing, so the record can be copied and kept freely. Its newPopupMenu
// always gives a menu; the Result leaves room for shells that can fail.
trayShell systemTrayShell() {
  return {
      .notifyIcon =
          [](DWORD message, NOTIFYICONDATAW& data) {
            return w32::procShell_NotifyIconW(message, &data) != 0;
          },
      .iconRect = [](HWND window, UINT id) { return w32::GetSystrayBounds(window, id); },
      .taskbarPosition = [] { return w32::GetTaskbarPosition(); },
      .newPopupMenu = [](HWND parent, std::shared_ptr<Menu> menu, SystemTray::Handler onOpen,
                         SystemTray::Handler onClose) -> Result<std::unique_ptr<trayPopupMenu>> {
        return std::make_unique<nativeTrayMenu>(parent, std::move(menu), std::move(onOpen),
                                                std::move(onClose));
      },
  };
}

// Creates nothing yet: until run() there is no window, and most methods return early or give an
// error. The parent and the host are held by reference and must outlive this object.
windowsSystemTray::windowsSystemTray(SystemTray& parent, trayHost& host, trayShell shell)
    : parent_(parent), host_(host), shell_(std::move(shell)) {}

// Does little when destroy() has already run: the cancel functions and window_ are empty by then.
windowsSystemTray::~windowsSystemTray() {
  destroy();
}

// The shell knows an icon by its window and id together, so every message must carry the same
// pair. Fields not named in the flags stay zero, and cbSize tells the shell which layout it gets.
NOTIFYICONDATAW windowsSystemTray::record(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window_.get();
  data.uID = uid_;
  data.uFlags = flags;
  return data;
}

// The handle is read before the move. It stays valid when the vector grows, since only the
// wrappers move, not the icons.
HICON windowsSystemTray::own(w32::UniqueIcon icon) {
  HICON handle = icon.get();
  ownedIcons_.push_back(std::move(icon));
  return handle;
}

// Call it only after the three handles are up to date. The system's shared resource icon is never
// in ownedIcons_, so it cannot be destroyed here.
void windowsSystemTray::releaseUnusedIcons() {
  std::erase_if(ownedIcons_, [this](const w32::UniqueIcon& icon) {
    HICON handle = icon.get();
    return handle != lightModeIcon_ && handle != darkModeIcon_ && handle != currentIcon_;
  });
}

// Each theme takes the first choice that works. Light: the model's image, the executable's
// resource, the built-in picture. Dark: its own image, the light icon if the model gave light
// bytes, the resource, the built-in dark picture. So a tray given only a light image shows it in
// both themes. An image that cannot be made into an icon brings a warning, and the next choice is
// tried.
void windowsSystemTray::chooseStartIcons() {
  const std::vector<std::uint8_t> light = parent_.icon();
  const std::vector<std::uint8_t> dark = parent_.darkModeIcon();
  if (!light.empty()) {
    if (Result<w32::UniqueIcon> made = w32::CreateSmallHIconFromImage(light)) {
      lightModeIcon_ = own(std::move(*made));
    } else {
      host_.warning(fmt::format("failed to create systray icon: {}", made.error().Text()));
    }
  }
  // Shared by the system: never destroyed.
  const HICON resource =
      w32::LoadIcon(w32::GetApplicationHandle(), MAKEINTRESOURCEW(FENRO_APP_ICON_RESOURCE));
  // Gives null when even the built-in picture fails; the tray then goes on without an icon for
  // that theme.
  auto builtIn = [this](bool forDark, std::string_view warning) -> HICON {
    Result<w32::UniqueIcon> made = w32::CreateSmallHIconFromImage(builtInTrayIcon(forDark));
    if (!made) {
      host_.warning(fmt::format("{}: {}", warning, made.error().Text()));
      return nullptr;
    }
    return own(std::move(*made));
  };
  if (lightModeIcon_ == nullptr) {
    lightModeIcon_ =
        resource != nullptr ? resource : builtIn(false, "failed to create systray icon");
  }
  if (!dark.empty()) {
    if (Result<w32::UniqueIcon> made = w32::CreateSmallHIconFromImage(dark)) {
      darkModeIcon_ = own(std::move(*made));
    } else {
      host_.warning(
          fmt::format("failed to create systray dark mode icon: {}", made.error().Text()));
    }
  }
  if (darkModeIcon_ == nullptr) {
    if (!light.empty() && lightModeIcon_ != nullptr) {
      // Both themes now share one handle, which is how setIcon later knows that dark has no image
      // of its own.
      darkModeIcon_ = lightModeIcon_;
    } else if (resource != nullptr) {
      darkModeIcon_ = resource;
    } else {
      darkModeIcon_ = builtIn(true, "failed to create systray dark mode icon");
    }
  }
}

void windowsSystemTray::run() {
  Result<w32::UniqueWindow> made =
      w32::CreateWindowEx(0, host_.windowClass(), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                          w32::GetApplicationHandle(), nullptr);
  if (!made)
    host_.reportFatalError(errs::Errorf("failed to create tray window: {}", made.error().Text()));
  window_ = std::move(*made);
  uid_ = parent_.ID();
  chooseStartIcons();
  // A refused add is no reason to stop: the rest is still set up, and the reshow function
  // registered below can add the icon later.
  if (Result<> shown = show(); !shown) {
    host_.warning(fmt::format("initial systray add failed: {}", shown.error().Text()));
  }
  if (std::shared_ptr<Menu> menu = parent_.menu()) updateMenu(menu);
  // Handlers the caller has set are kept; only empty ones get a default.
  if (!parent_.clickHandler()) {
    parent_.OnClick([this] { host_.debug("Left Button Clicked", {}); });
  }
  if (!parent_.rightClickHandler()) {
    parent_.OnRightClick([this] { openMenu(); });
  }
  // Listeners run on tasks of their own; the icon is chosen again on the main thread, while the
  // tray still lives.
  std::weak_ptr<bool> alive = alive_;
  mainThreadDispatcher* mainThread = &host_.mainThread();
  cancelTheme_ = host_.events().OnApplicationEvent(
      events::Windows::SystemThemeChanged, [this, alive, mainThread](const auto&) {
        (void)InvokeSync(*mainThread, [this, alive] {
          // The flag is tested here, on the main thread, where destroy() also clears it, so it
          // cannot change between the test and the update. Tested before the hop, it could be out
          // of date on arrival. Until then the listener uses only its copied captures, not the
          // tray.
          if (std::shared_ptr<bool> live = alive.lock(); live && *live) updateIcon();
        });
      });
  // A rebuilt model rebuilds the popup that shows it, on the main thread.
  cancelMenuChanged_ = onMenuChanged([this, alive, mainThread](const Menu& menu) {
    (void)InvokeSync(*mainThread, [this, alive, &menu] {
      // The menu is captured by reference, which holds only because InvokeSync waits for this body
      // to finish.
      if (std::shared_ptr<bool> live = alive.lock(); live && *live) refreshMenu(menu);
    });
  });
  // Both functions capture this, so destroy() has to unregister them while the window handle is
  // still known.
  if (nativeShell* shell = host_.shell()) {
    shell->registerSystemTray(window_.get(),
                              nativeShell::systemTray{
                                  .procedure = [this](HWND w, UINT m, WPARAM wp,
                                                      LPARAM lp) { return wndProc(w, m, wp, lp); },
                                  .reshow = [this] { return show(); },
                              });
  }
}

// Adds the icon, sets its version, then brings icon and tip up to date. The order matters: the
// later messages change an icon that must already exist.
Result<> windowsSystemTray::show() {
  NOTIFYICONDATAW add = record(NIF_MESSAGE | NIF_ICON);
  add.uCallbackMessage = kCallbackMessage;
  // Null on the first add, and updateIcon below supplies the icon. After a taskbar restart it is
  // the icon last shown, so the add restores it and updateIcon has work only if the theme has
  // changed.
  add.hIcon = currentIcon_;
  if (!shell_.notifyIcon(NIM_ADD, add)) {
    return std::unexpected(errs::Wrapf(lastSystemError(), "ShellNotifyIcon NIM_ADD failed"));
  }
  // The version belongs to the added icon, so it is set again after each add. Without it the shell
  // would not send NIN_POPUPOPEN and NIN_POPUPCLOSE.
  add.uVersion = NOTIFYICON_VERSION_4;
  if (!shell_.notifyIcon(NIM_SETVERSION, add)) {
    return std::unexpected(errs::Wrapf(lastSystemError(), "ShellNotifyIcon NIM_SETVERSION failed"));
  }
  updateIcon();
  if (!parent_.tooltipOrLabel().empty()) updateTooltip();
  return {};
}

void windowsSystemTray::updateIcon() {
  if (!window_) return;
  HICON wanted = w32::IsSystemCurrentlyDarkMode() ? darkModeIcon_ : lightModeIcon_;
  // Also covers the case where both themes share one handle: a theme change then needs no shell
  // call.
  if (wanted == currentIcon_) return;
  HICON previous = std::exchange(currentIcon_, wanted);
  NOTIFYICONDATAW change = record(NIF_ICON);
  change.hIcon = wanted;
  if (!shell_.notifyIcon(NIM_MODIFY, change)) {
    host_.warning(
        fmt::format("ShellNotifyIcon NIM_MODIFY failed in updateIcon (icon not registered): {}",
                    lastSystemError().Text()));
    // Going back to the old handle keeps that icon from being released, and lets the next call see
    // a difference and try again.
    currentIcon_ = previous;
  }
  releaseUnusedIcons();
}

// An image that cannot be used is reported and changes nothing. Otherwise, with light, dark and
// current all A, setting B makes light and dark B; A survives the first release because it is
// still on the taskbar, and goes once updateIcon has put B there.
void windowsSystemTray::setIcon(const std::vector<std::uint8_t>& icon) {
  Result<w32::UniqueIcon> made = w32::CreateSmallHIconFromImage(icon);
  if (!made) {
    host_.reportError(
        errs::Errorf("failed to create systray light mode icon: {}", made.error().Text()));
    return;
  }
  HICON old = lightModeIcon_;
  lightModeIcon_ = own(std::move(*made));
  // Dark follows only while it is missing or shares the old light icon; a dark icon of its own is
  // left alone.
  if (darkModeIcon_ == nullptr || darkModeIcon_ == old) darkModeIcon_ = lightModeIcon_;
  releaseUnusedIcons();
  updateIcon();
}

// Mirrors setIcon: the light icon follows only if it is missing or was the same handle as the old
// dark one.
void windowsSystemTray::setDarkModeIcon(const std::vector<std::uint8_t>& icon) {
  Result<w32::UniqueIcon> made = w32::CreateSmallHIconFromImage(icon);
  if (!made) {
    host_.reportError(
        errs::Errorf("failed to create systray dark mode icon: {}", made.error().Text()));
    return;
  }
  HICON old = darkModeIcon_;
  darkModeIcon_ = own(std::move(*made));
  if (lightModeIcon_ == nullptr || lightModeIcon_ == old) lightModeIcon_ = darkModeIcon_;
  releaseUnusedIcons();
  updateIcon();
}

void windowsSystemTray::updateTooltip() {
  if (!window_) return;
  // Version 4 suppresses the standard tip unless NIF_SHOWTIP asks for it.
  NOTIFYICONDATAW tip = record(NIF_TIP | NIF_SHOWTIP);
  const std::u16string units = trayTip(parent_.tooltipOrLabel());
  // trayTip gives at most 127 units, so the copy and the terminator fit the 128 places of szTip.
  std::copy(units.begin(), units.end(), tip.szTip);
  tip.szTip[units.size()] = L'\0';
  // A tip the shell refused leaves the old one; nothing else depends on it.
  (void)shell_.notifyIcon(NIM_MODIFY, tip);
}

void windowsSystemTray::Show() {
  if (!window_) return;
  NOTIFYICONDATAW state = record(NIF_STATE);
  // The mask names the bits to change, so a zero state under it clears NIS_HIDDEN and touches no
  // other bit.
  state.dwState = 0;
  state.dwStateMask = NIS_HIDDEN;
  if (!shell_.notifyIcon(NIM_MODIFY, state)) {
    host_.debug("ShellNotifyIcon NIM_MODIFY show failed", {{"error", lastSystemError().Text()}});
  }
}

// The icon stays registered while hidden, so Show needs no new add and the id stays in use.
void windowsSystemTray::Hide() {
  if (!window_) return;
  NOTIFYICONDATAW state = record(NIF_STATE);
  state.dwState = NIS_HIDDEN;
  state.dwStateMask = NIS_HIDDEN;
  if (!shell_.notifyIcon(NIM_MODIFY, state)) {
    host_.debug("ShellNotifyIcon NIM_MODIFY hide failed", {{"error", lastSystemError().Text()}});
  }
}

// Covers four cases: a popup gets a new model or is dropped, a missing one is built, and no menu
// with no popup is nothing to do. Before run() there is no window to own a popup; run() calls this
// again with the parent's menu.
void windowsSystemTray::updateMenu(const std::shared_ptr<Menu>& menu) {
  if (menu_) {
    if (menu) {
      menu_->setModel(menu);
      menu_->requestUpdate();
    } else {
      menu_.reset();
    }
    return;
  }
  if (!menu || !window_) return;
  // The open and close hooks are read here, when the popup is made; later models go into the same
  // popup.
  Result<std::unique_ptr<trayPopupMenu>> made =
      shell_.newPopupMenu(window_.get(), menu, parent_.onMenuOpen(), parent_.onMenuClose());
  if (!made) {
    host_.reportError(errs::Wrapf(made.error(), "system tray {}: cannot build its menu", uid_));
    return;
  }
  menu_ = std::move(*made);
}

// The listener hears about any rebuilt model, so models this popup does not show are passed over
// by address.
void windowsSystemTray::refreshMenu(const Menu& menu) {
  if (!menu_ || menu_->model() != &menu) return;
  menu_->requestUpdate();
}

// Opens at the icon's top left corner, or at the mouse pointer when the icon's place is unknown.
// showAt returns only when the menu closes, so this call lasts as long as the menu is open.
void windowsSystemTray::openMenu() {
  if (!menu_) return;
  if (Result<Rect> icon = bounds()) {
    menu_->showAt(static_cast<int>(icon->X), static_cast<int>(icon->Y));
    return;
  }
  Result<w32::POINT> cursor = w32::GetCursorPos();
  if (!cursor) {
    host_.debug("GetCursorPos failed - cannot show the tray menu",
                {{"error", cursor.error().Text()}});
    return;
  }
  menu_->showAt(cursor->X, cursor->Y);
}

Result<Rect> windowsSystemTray::bounds() {
  if (!window_) return std::unexpected(Error("system tray window handle not initialized"));
  Result<w32::RECT> rect = shell_.iconRect(window_.get(), uid_);
  if (!rect) return std::unexpected(rect.error());
  if (w32::MonitorFromWindow(window_.get(), MONITOR_DEFAULTTONEAREST) == nullptr) {
    return std::unexpected(Error("failed to get monitor"));
  }
  // Turns edges into position and size: left 2500, top 990, right 2524, bottom 1014 gives {2500,
  // 990, 24, 24}, in physical pixels.
  return Rect{rect->Left, rect->Top, rect->Right - rect->Left, rect->Bottom - rect->Top};
}

Result<std::shared_ptr<Screen>> windowsSystemTray::getScreen() {
  if (!window_) return std::unexpected(Error("system tray window handle not initialized"));
  return getScreenForWindow(host_.screens(), window_.get());
}

// Gathers everything that can fail before it touches the window, so an error leaves the window
// where it was.
Result<> windowsSystemTray::positionWindow(const std::shared_ptr<application::Window>& window,
                                           int offset) {
  if (!window) return std::unexpected(Error("no window to place"));
  Result<std::shared_ptr<Screen>> screen = getScreen();
  if (!screen) return std::unexpected(screen.error());
  const Rect windowBounds = window->Bounds();
  Result<w32::RECT> iconRect = shell_.iconRect(window_.get(), uid_);
  if (!iconRect) return std::unexpected(iconRect.error());
  std::optional<APPBARDATA> taskbar = shell_.taskbarPosition();
  if (!taskbar) return std::unexpected(Error("failed to get taskbar position"));

  attachedWindowSituation situation{
      .workArea = (*screen)->WorkArea,
      .window = windowBounds.Size(),
      .icon = std::nullopt,
      .edge = taskbar->uEdge,
      .offset = offset,
  };
  // An icon outside the taskbar's rectangle leaves situation.icon empty, and the window goes to
  // the corner instead. Both rectangles are compared as the shell gives them; only the icon passed
  // on is converted to DIPs.
  if (w32::RectInRect(*iconRect, w32::fromRECT(taskbar->rc))) {
    Result<Rect> icon = bounds();
    if (!icon) return std::unexpected(icon.error());
    situation.icon = host_.screens().PhysicalToDipRect(*icon);
  }
  const Point at = attachedWindowPosition(situation);
  // The size goes back unchanged, so the window only moves.
  window->SetBounds(Rect{at.X, at.Y, windowBounds.Width, windowBounds.Height});
  return {};
}

LRESULT windowsSystemTray::wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    if (menu_) (void)menu_->processCommand(LOWORD(wParam));
  } else if (message == kCallbackMessage) {
    // In version 4 the low word of lParam holds the event and the high word the icon's id.
    notification(LOWORD(lParam));
  }
  // Handled messages come here too. Only the parameters are used after the handlers have run.
  return w32::DefWindowProc(window, message, wParam, lParam);
}

// The handler is copied into a local before it runs, so it stays intact even if it replaces itself
// on the tray. An event without a handler, or one not listed, does nothing.
void windowsSystemTray::notification(WORD event) {
  SystemTray::Handler handler;
  switch (event) {
    // A right click brings WM_RBUTTONUP and then WM_CONTEXTMENU, the keyboard only the latter:
    // the handler answers the one message every road brings, so it runs once per request.
    case WM_CONTEXTMENU:
      handler = parent_.rightClickHandler();
      break;
    case WM_LBUTTONUP:
      handler = parent_.clickHandler();
      break;
    case WM_LBUTTONDBLCLK:
      handler = parent_.doubleClickHandler();
      break;
    case WM_RBUTTONDBLCLK:
      handler = parent_.rightDoubleClickHandler();
      break;
    case NIN_POPUPOPEN:
      handler = parent_.mouseEnterHandler();
      break;
    case NIN_POPUPCLOSE:
      handler = parent_.mouseLeaveHandler();
      break;
    default:
      break;
  }
  if (handler) handler();
}

// May be called more than once, and before run(). The listeners go first and the flag is cleared
// next, so an update already waiting for the main thread finds a dead tray.
void windowsSystemTray::destroy() {
  // The member is emptied before the function runs, so a cancellation happens only once.
  if (cancelTheme_) std::exchange(cancelTheme_, nullptr)();
  if (cancelMenuChanged_) std::exchange(cancelMenuChanged_, nullptr)();
  *alive_ = false;
  if (!window_) return;
  // Unregistering, releasing the popup and deleting the icon all need the window handle, so the
  // window goes last.
  if (nativeShell* shell = host_.shell()) shell->unregisterSystemTray(window_.get());
  menu_.reset();
  NOTIFYICONDATAW remove = record(0);
  if (!shell_.notifyIcon(NIM_DELETE, remove)) {
    host_.debug("ShellNotifyIcon NIM_DELETE failed", {{"error", lastSystemError().Text()}});
  }
  // The handles are cleared before their icons are destroyed, and only after the shell was told to
  // remove the icon that showed one of them.
  lightModeIcon_ = darkModeIcon_ = currentIcon_ = nullptr;
  ownedIcons_.clear();
  window_.reset();
}

}  // namespace fenro::application
