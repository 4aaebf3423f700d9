/*
 * Builds the native window for a webview window from its options, hosts the browser in it, and
 * keeps frame styles, icon, theme and background in step with later calls. The run method does the
 * creation in a fixed order: menu bar, window, webview, message registration, then appearance,
 * start state and position. Teardown comes from destroy, from the system removing the window, or
 * from dropping the record; the first two meet in nativeGone, where the gone_ flag makes the work
 * happen once. Closures that may outlive the record enter through liveness_ before touching it.
 * Hit-test regions have their own lock.
 */
#include "framework/pkg/application/window/webview_window_windows.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "framework/pkg/application/events/application_event.hpp"
#include "framework/pkg/application/host/native_shell.hpp"
#include "framework/pkg/application/host/windows_options.hpp"
#include "framework/pkg/application/menu/native_menu.hpp"
#include "framework/pkg/application/screens/screen_windows.hpp"
#include "framework/pkg/application/window/webview_window_native.hpp"
#include "framework/pkg/application/window/window_traffic.hpp"
#include "framework/pkg/w32/app_icon_windows.hpp"
#include "framework/pkg/w32/icons_windows.hpp"
#include "framework/pkg/w32/image.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/theme_windows.hpp"
#include "framework/pkg/w32/version.hpp"
#include "framework/pkg/w32/window_windows.hpp"
#include "framework/pkg/w32/windowdata_windows.hpp"

namespace fenro::application {

namespace {

// Used when the window's options give a move debounce of 0.
constexpr std::chrono::milliseconds kDefaultMoveDebounce{50};

// Windows reads a C string up to its first NUL, so an embedded one would cut the text short.
// Removing them keeps the rest: "ab", NUL, "cd" becomes "abcd".
std::string withoutNUL(std::string text) {
  std::erase(text, '\0');
  return text;
}

}  // namespace

void nonClientHitTestState::set(std::vector<nonClientHitTestRegion> regions) {
  std::unique_lock guard(mu_);
  regions_ = std::move(regions);
}

// Returns a copy, so a hit test can walk the regions without holding the lock while set replaces
// them.
std::vector<nonClientHitTestRegion> nonClientHitTestState::snapshot() const {
  std::shared_lock guard(mu_);
  return regions_;
}

windowsWebviewWindow::windowsWebviewWindow(WebviewWindow& parent)
    : parent_(parent), host_(*parent.host()) {}

windowsWebviewWindow::~windowsWebviewWindow() {
  // Waits for a closure of the record that runs on another thread; none reaches it afterwards.
  liveness_->end();
  stopVisibilityTimer();
  // A record dropped while its window lives: the window must not reach it any more, and the
  // webview's objects belong to the main thread's apartment.
  HWND window = gone_ ? nullptr : hwnd_;
  // Shared ownership keeps the closure below copyable, which a captured unique_ptr would not. The
  // webview's objects go when the last copy of the closure does.
  auto chromium = std::shared_ptr<Chromium>(std::move(chromium_));
  nativeShell* registeredWith = registered_ ? shell() : nullptr;
  // Menus are released on the main thread too, the bar only once the window no longer holds it.
  std::vector<std::shared_ptr<Win32Menu>> menus{std::move(menu_),
                                                std::move(currentlyOpenContextMenu_)};
  if (window == nullptr && !chromium && !menus[0] && !menus[1]) return;
  (void)host_.mainThread().dispatchOnMainThread([window, chromium, registeredWith, menus] {
    // Events the webview still raises, the window's destruction among them, reach no one.
    if (chromium) chromium->ShuttingDown();
    // With the window already gone, the closure still matters: destroying its captures releases
    // the webview and the menus.
    if (window == nullptr) return;
    // Unregistering comes before the destruction, so the messages that DestroyWindow sends no
    // longer go to this record's handler.
    if (registeredWith != nullptr) registeredWith->unregisterWindow(window);
    (void)w32::SetMenu(window, nullptr);
    // DestroyWindow also destroys a menu that is still attached. The bar is detached first because
    // the captured menus own it and release it later.
    w32::procDestroyWindow(window);
  });
}

nativeShell* windowsWebviewWindow::shell() const {
  return host_.shell();
}

void windowsWebviewWindow::postEvent(events::WindowEventType eventID) {
  host_.postWindowEvent(
      windowEvent{.WindowID = parent_.ID(), .EventID = static_cast<unsigned>(eventID)});
}

// Later steps rely on earlier ones: the styles need hwnd_, setResizable runs script in the
// webview, and the frameless refresh needs the message handler.
void windowsWebviewWindow::run() {
  const WebviewWindowOptions o = options();
  showRequested_ = !o.Hidden;
  chromium_ = newChromium();

  const DWORD exStyle = nativewindow::creationExStyle(o);

  // The options are in device-independent units, while CreateWindowEx takes physical pixels. On a
  // screen with scale 1.5, 800 by 600 becomes 1200 by 900; if no screen is found the numbers are
  // used unscaled.
  const Rect dip{o.X, o.Y, o.Width, o.Height};
  std::shared_ptr<Screen> chosen = host_.screens().ScreenNearestDipRect(dip);
  const Rect physical = chosen ? chosen->dipToPhysicalRect(dip) : dip;
  int x = static_cast<int>(physical.X);
  int y = static_cast<int>(physical.Y);
  // Only when both coordinates are 0 does Windows pick the spot for creation; X 0 with Y 10 is
  // taken literally. placeAtStart sets the position again at the end of run.
  if (o.X == 0 && o.Y == 0) {
    x = CW_USEDEFAULT;
    y = CW_USEDEFAULT;
  }

  // The bar must exist before the window because its handle is passed to the creation call; its
  // parent can be set only afterwards.
  buildMenuBar();
  Result<w32::UniqueWindow> made =
      w32::CreateWindowEx(exStyle, withoutNUL(host_.windowsOptions().WndClass), withoutNUL(o.Title),
                          WS_OVERLAPPEDWINDOW, x, y, static_cast<int>(physical.Width),
                          static_cast<int>(physical.Height), nullptr,
                          menu_ ? menu_->handle() : nullptr, w32::GetApplicationHandle(), nullptr);
  if (!made) host_.fatal("unable to create window");
  // From here the handle is a plain HWND, and destroy or the destructor must end the window.
  hwnd_ = made->release();
  if (menu_) menu_->setParent(hwnd_);

  if (const UINT dpi = DPI().first; dpi != 0) lastKnownDPI_ = dpi;

  // Windows may have put the window on another screen than the one used for scaling. A width of
  // 800 sized as 1200 for scale 1.5 would be too wide at scale 1, so the size is applied again
  // from the unscaled options.
  if (Result<std::shared_ptr<Screen>> landed = getScreenForWindow(host_.screens(), hwnd_);
      landed && *landed && chosen && (*landed)->ScaleFactor != chosen->ScaleFactor) {
    setSize(o.Width, o.Height);
  }

  if (!setupChromium(false))
    host_.fatal("unable to initialise WebView2 for window \"{}\"", o.Title);

  moveDebouncer_ = internal::debounce::New(
      o.Windows.WindowDidMoveDebounceMS == 0
          ? conc::Duration(kDefaultMoveDebounce)
          : conc::Duration(std::chrono::milliseconds(o.Windows.WindowDidMoveDebounceMS)));

  // The close button goes last. Enabling either of the other two turns WS_SYSMENU on, which would
  // undo a hidden close button set earlier.
  setMinimiseButtonState(o.MinimiseButtonState);
  setMaximiseButtonState(o.MaximiseButtonState);
  setCloseButtonState(o.CloseButtonState);

  if (nativeShell* registry = shell()) {
    // Registered once the webview and the move debouncer exist, so WndProc finds both. The handler
    // owns a share of liveness_ and must enter it before using this.
    registry->registerWindow(hwnd_, [this, liveness = liveness_](HWND window, UINT message,
                                                                 WPARAM wParam, LPARAM lParam) {
      if (const nativeLiveness::entry inside = liveness->enter()) {
        return WndProc(message, wParam, lParam);
      }
      // The record has gone; its posted clean-up destroys the window.
      return w32::DefWindowProc(window, message, wParam, lParam);
    });
    registered_ = true;
  }

  setResizable(!o.DisableResize);
  setIgnoreMouseEvents(o.IgnoreMouseEvents);

  // The rectangle stays the same; SWP_FRAMECHANGED makes Windows ask again for the client area,
  // and by now the registered handler can answer for a frameless window.
  if (o.Frameless) {
    if (Result<w32::RECT> r = w32::GetWindowRect(hwnd_)) {
      (void)w32::SetWindowPos(hwnd_, nullptr, static_cast<int>(r->Left), static_cast<int>(r->Top),
                              static_cast<int>(r->Right - r->Left),
                              static_cast<int>(r->Bottom - r->Top), SWP_FRAMECHANGED);
    }
  }

  if (o.Windows.DisableIcon) {
    disableIcon();
  } else {
    applyIcon();
  }

  applyTheme();

  setBackgroundColour(o.BackgroundColour);
  if (o.BackgroundType == 2) setBackdropType(o.Windows.BackdropType);

  switch (o.StartState) {
    case WindowStates::Minimised:
      (void)w32::ShowWindow(hwnd_, SW_MINIMIZE);
      break;
    case WindowStates::Maximised:
      // A window that may not be resized ignores the maximised start state and keeps its normal
      // size.
      if (!o.DisableResize) maximise();
      break;
    case WindowStates::Fullscreen:
      parent_.Fullscreen();
      break;
    default:
      break;
  }

  if (!o.Windows.WindowMask.empty()) setWindowMask(o.Windows.WindowMask);

  placeAtStart();

  if (o.Frameless && chromium_) chromium_->Resize();
}

// With a screen given, X and Y are offsets into its work area: a work area starting at 1920 and X
// of 100 give 2020. Without one they are passed on as they are. Centring ignores both.
void windowsWebviewWindow::placeAtStart() {
  const WebviewWindowOptions o = options();
  if (o.Screen) {
    if (o.InitialPosition != WindowCentered) {
      setPosition(static_cast<int>(o.Screen->WorkArea.X + o.X),
                  static_cast<int>(o.Screen->WorkArea.Y + o.Y));
    } else {
      centerOnScreen(o.Screen);
    }
    return;
  }
  if (o.InitialPosition != WindowCentered) {
    setPosition(o.X, o.Y);
  } else {
    (void)w32::CenterWindow(hwnd_);
  }
}

void windowsWebviewWindow::setStyle(bool set, LONG_PTR bits) {
  const LONG_PTR style = w32::GetWindowLongPtr(hwnd_, GWL_STYLE);
  // Zero means the read failed, since this window is created with style bits set. Writing back
  // would wipe every other style.
  if (style == 0) return;
  (void)w32::SetWindowLongPtr(hwnd_, GWL_STYLE, set ? (style | bits) : (style & ~bits));
}

// Unlike setStyle there is no zero check, because a window without extended styles legitimately
// reads as 0.
void windowsWebviewWindow::setExStyle(bool set, LONG_PTR bits) {
  const LONG_PTR style = w32::GetWindowLongPtr(hwnd_, GWL_EXSTYLE);
  (void)w32::SetWindowLongPtr(hwnd_, GWL_EXSTYLE, set ? (style | bits) : (style & ~bits));
}

// The page is told as well as the frame, so script that offers its own resize edges agrees with
// WS_THICKFRAME.
void windowsWebviewWindow::setResizable(bool resizable) {
  setStyle(resizable, WS_THICKFRAME);
  execJS(fmt::format("window._fenro.setResizable({});", resizable));
}

void windowsWebviewWindow::setIgnoreMouseEvents(bool ignore) {
  if (ignore) {
    setExStyle(true, WS_EX_LAYERED | WS_EX_TRANSPARENT);
  } else {
    // WS_EX_LAYERED stays on, because a window mask depends on it too; removing WS_EX_TRANSPARENT
    // is enough to receive the mouse again.
    setExStyle(false, WS_EX_TRANSPARENT);
  }
}

void windowsWebviewWindow::setMinimiseButtonState(ButtonState state) {
  switch (state) {
    case ButtonEnabled:
      setStyle(true, WS_SYSMENU | WS_MINIMIZEBOX);
      break;
    // Windows has one style bit for this button, so disabled and hidden are the same here: it is
    // drawn greyed while the maximise box remains, and both vanish when neither bit is set.
    case ButtonDisabled:
    case ButtonHidden:
      setStyle(false, WS_MINIMIZEBOX);
      break;
    default:
      break;
  }
}

void windowsWebviewWindow::setMaximiseButtonState(ButtonState state) {
  switch (state) {
    case ButtonEnabled:
      setStyle(true, WS_SYSMENU | WS_MAXIMIZEBOX);
      break;
    case ButtonDisabled:
    case ButtonHidden:
      setStyle(false, WS_MAXIMIZEBOX);
      break;
    default:
      break;
  }
}

void windowsWebviewWindow::setCloseButtonState(ButtonState state) {
  switch (state) {
    case ButtonEnabled:
      setStyle(true, WS_SYSMENU);
      (void)w32::EnableCloseButton(hwnd_);
      break;
    case ButtonDisabled:
      setStyle(true, WS_SYSMENU);
      (void)w32::DisableCloseButton(hwnd_);
      break;
    case ButtonHidden:
      // Without WS_SYSMENU the caption loses all its buttons, not just the close button.
      setStyle(false, WS_SYSMENU);
      break;
    default:
      break;
  }
}

void windowsWebviewWindow::setIcon(HICON icon) {
  (void)w32::SendMessage(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

void windowsWebviewWindow::disableIcon() {
  // A dialog-style frame shows no caption icon. The frame is cached, so SWP_FRAMECHANGED is needed
  // for the change to appear.
  setExStyle(true, WS_EX_DLGMODALFRAME);
  (void)w32::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                          SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

// The icon resource in the executable wins; the application's image is converted only when that is
// absent. If neither yields an icon, the window is left as it is.
void windowsWebviewWindow::applyIcon() {
  HICON icon =
      w32::LoadIcon(w32::GetApplicationHandle(), MAKEINTRESOURCEW(FENRO_APP_ICON_RESOURCE));
  if (icon == nullptr && !host_.icon().empty()) {
    if (Result<w32::UniqueIcon> made = w32::CreateLargeHIconFromImage(host_.icon())) {
      // icon_ must keep the handle alive, since WM_SETICON does not take ownership and the window
      // goes on drawing it.
      icon_ = std::move(*made);
      icon = icon_.get();
    }
  }
  if (icon != nullptr) setIcon(icon);
}

void windowsWebviewWindow::applyTheme() {
  switch (options().Windows.Theme) {
    // Theme 0 follows the system now and on each later change, 1 is fixed dark and 2 fixed light;
    // the fixed ones do not subscribe.
    case 0: {
      const bool dark = w32::IsCurrentlyDarkMode();
      if (dark) w32::uxthemeAllowWindowDarkMode(hwnd_, true);
      updateTheme(dark);
      parent_.onApplicationEvent(
          events::Windows::SystemThemeChanged,
          [this, host = &host_, liveness = liveness_](const std::shared_ptr<ApplicationEvent>&) {
            // The record may be gone when the event arrives, so the handler uses its captured host
            // and not host_. Liveness is checked inside the posted closure, right where the record
            // is used.
            InvokeAsync(host->mainThread(), [this, liveness] {
              const nativeLiveness::entry inside = liveness->enter();
              if (inside && hwnd_ != nullptr && !gone_) updateTheme(w32::IsCurrentlyDarkMode());
            });
          });
      break;
    }
    case 1:
      w32::uxthemeAllowWindowDarkMode(hwnd_, true);
      updateTheme(true);
      break;
    case 2:
      updateTheme(false);
      break;
    default:
      break;
  }
}

void windowsWebviewWindow::updateTheme(bool dark) {
  // High contrast colours belong to the user and are left alone. Builds before 17763 have no dark
  // title bar to switch.
  if (w32::IsCurrentlyHighContrastMode() || !w32::IsWindowsVersionAtLeast(10, 0, 17763)) return;
  w32::SetTheme(hwnd_, dark);
  // The menu bar turns dark only if apps are also set to dark in the system; an unknown setting
  // counts as dark. With dark true and apps set to light this is false, yet the title bar and the
  // custom colours below still follow dark.
  const bool effectiveDark = dark && w32::uxthemeAppsUseDarkMode().value_or(true);
  if (menubarTheme_ && !effectiveDark) dropMenuBarTheme();
  // Only where the system sends the bar's drawing messages; elsewhere it paints the bar itself.
  if (w32::MenuBarThemingAvailable()) {
    if (std::optional<nativemenu::menuBarChoice> menuBar =
            nativemenu::menuBarThemeFor(options(), effectiveDark)) {
      host_.debug(menuBar->Message, {{"window", parent_.ID()}});
      installMenuBarTheme(menuBar->Colours);
    } else if (menu_) {
      host_.debug("Resetting menu to default light theme", {{"window", parent_.ID()}});
      dropMenuBarTheme();
    }
  }
  const std::shared_ptr<ThemeSettings> custom = options().Windows.CustomTheme;
  if (!custom) return;
  // Custom colours depend on focus as well as on dark or light, so the same theme gives different
  // results for a foreground and a background window.
  const bool active = w32::GetForegroundWindow() == hwnd_;
  const std::shared_ptr<WindowTheme>& theme =
      active ? (dark ? custom->DarkModeActive : custom->LightModeActive)
             : (dark ? custom->DarkModeInactive : custom->LightModeInactive);
  if (!theme) return;
  // Each colour is optional, and an unset one leaves the current value in place.
  if (theme->TitleBarColour) w32::SetTitleBarColour(hwnd_, *theme->TitleBarColour);
  if (theme->TitleTextColour) w32::SetTitleTextColour(hwnd_, *theme->TitleTextColour);
  if (theme->BorderColour) w32::SetBorderColour(hwnd_, *theme->BorderColour);
}

void windowsWebviewWindow::setBackdropType(BackdropType type) {
  constexpr DWORD kSystemBackdropType = 38;
  // From build 22621 the system draws the requested backdrop type. Older builds get a plain blur
  // whatever the type, or nothing if the composition function is absent.
  if (w32::IsWindowsVersionAtLeast(10, 0, 22621)) {
    (void)w32::DwmSetWindowAttributeDWORD(hwnd_, kSystemBackdropType, static_cast<DWORD>(type));
    return;
  }
  if (!w32::HasSetWindowCompositionAttributeFunc()) return;
  w32::ACCENT_POLICY accent{};
  accent.AccentState = 3;  // blur behind
  w32::WINDOWCOMPOSITIONATTRIBDATA data{};
  data.Attrib = 19;  // the accent policy
  data.pvData = &accent;
  data.cbData = sizeof(accent);
  (void)w32::SetWindowCompositionAttribute(hwnd_, data);
}

void windowsWebviewWindow::setBackgroundColour(RGBA colour) {
  switch (options().BackgroundType) {
    case 0:
      (void)w32::SetBackgroundColour(hwnd_, colour.Red, colour.Green, colour.Blue);
      if (chromium_)
        chromium_->SetBackgroundColour(colour.Red, colour.Green, colour.Blue, colour.Alpha);
      break;
    case 1:
    case 2:
      // Alpha 0 makes the webview see-through so that what lies behind it shows; the colour passed
      // in is not used for these types.
      if (chromium_) chromium_->SetBackgroundColour(0, 0, 0, 0);
      break;
    default:
      break;
  }
}

void windowsWebviewWindow::setWindowMask(const std::vector<std::uint8_t>& png) {
  // The old extended style is saved before WS_EX_LAYERED is added, which UpdateLayeredWindow
  // requires.
  previousWindowExStyle_ = w32::GetWindowLongPtr(hwnd_, GWL_EXSTYLE);
  (void)w32::SetWindowLongPtr(hwnd_, GWL_EXSTYLE, previousWindowExStyle_ | WS_EX_LAYERED);
  Result<w32::RGBAImage> image = w32::pngToImage(png);
  if (!image)
    host_.handleFatalError(errs::Wrapf(image.error(), "fatal error in callback setWindowMask"));
  Result<w32::UniqueBitmap> bitmap = w32::CreateHBITMAPFromImage(*image);
  if (!bitmap)
    host_.handleFatalError(errs::Wrapf(bitmap.error(), "fatal error in callback setWindowMask"));
  Result<w32::UniqueWindowDC> screen = w32::GetDC(nullptr);
  if (!screen) host_.fatal("Create compatible DC failed");
  Result<w32::UniqueMemoryDC> memory = w32::CreateCompatibleDC(screen->get());
  if (!memory) host_.fatal("Create compatible DC failed");
  // Declared after the bitmap and the memory DC, so it is destroyed before them: a bitmap must not
  // be deleted while it is selected.
  w32::SelectionGuard selected(memory->get(), bitmap->get());
  if (!selected) host_.fatal("SelectObject failed");
  // The window takes the image's size in physical pixels: a mask of 300 by 200 gives a window of
  // 300 by 200. Its position is unchanged because that argument is null.
  SIZE size{image->Width(), image->Height()};
  w32::POINT source{0, 0};
  // The constant alpha of 255 adds no fading, so the transparency comes from the image's own alpha
  // channel.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  (void)w32::UpdateLayeredWindow(hwnd_, screen->get(), nullptr, &size, memory->get(), &source, 0,
                                 &blend, ULW_ALPHA);
  // Restored explicitly so that a failure is reported, which the guard's destructor could not do.
  if (!selected.Restore()) host_.fatal("SelectObject failed");
}

// The parent of a modal window is enabled before this one is destroyed; otherwise Windows would
// skip the disabled parent and activate some other window.
void windowsWebviewWindow::destroy() {
  closeRequestCancellation();
  if (parentHWND_ != nullptr) {
    (void)w32::EnableWindow(parentHWND_, true);
    parentHWND_ = nullptr;
  }
  // Marked first, so that nativeGone finds the portable window already destroyed and does not call
  // its destroy again.
  parent_.markAsDestroyed();
  // Must precede the destruction, which would take an attached menu with it while menu_ still owns
  // that menu.
  dropMenus();
  if (hwnd_ != nullptr && !gone_) w32::procDestroyWindow(hwnd_);
  // Does nothing if the destruction above already led there through the window's messages.
  nativeGone();
}

void windowsWebviewWindow::close() {
  // SendMessage returns only after WM_CLOSE has been handled, so the window may already be gone
  // when this call ends.
  if (hwnd_ != nullptr && !gone_) (void)w32::SendMessage(hwnd_, WM_CLOSE, 0, 0);
}

void windowsWebviewWindow::nativeGone() {
  if (gone_) return;
  // Set before the clean-up, because the steps below can lead back here. hwnd_ keeps its old
  // value, so code must test gone_ and not just the handle.
  gone_ = true;
  stopVisibilityTimer();
  dropMenus();
  if (chromium_) chromium_->ShuttingDown();
  if (parentHWND_ != nullptr) {
    (void)w32::EnableWindow(parentHWND_, true);
    parentHWND_ = nullptr;
  }
  if (registered_) {
    // Cleared so that the destructor does not unregister the same handle a second time.
    registered_ = false;
    if (nativeShell* registry = shell()) registry->unregisterWindow(hwnd_);
  }
  // A window the system took away without the close protocol: the portable window goes the
  // destroy road so that nothing it registered outlives it.
  if (!parent_.isDestroyed()) parent_.destroy();
}

}  // namespace fenro::application
