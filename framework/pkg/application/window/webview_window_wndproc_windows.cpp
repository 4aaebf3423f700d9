// The window procedure: Win32 messages become the window's events, the webview follows the
// window, keys reach the key bindings and the close protocol's native half runs here.

#include <array>

#include "framework/pkg/application/host/native_shell.hpp"
#include "framework/pkg/application/window/webview_window_native.hpp"
#include "framework/pkg/application/window/webview_window_windows.hpp"
#include "framework/pkg/w32/input_windows.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::application {

namespace edge = internal::webview2::edge;

namespace {
constexpr edge::COREWEBVIEW2_MOVE_FOCUS_REASON kFocusNext = 1;
constexpr edge::COREWEBVIEW2_MOVE_FOCUS_REASON kFocusPrevious = 2;

bool keyDown(int virtualKey) {
  return (static_cast<std::uint16_t>(w32::GetKeyState(virtualKey)) & 0x8000) != 0;
}
}  // namespace

// Each stage either answers the message, which ends the chain, or passes it on, and DefWindowProc
// gets whatever nobody answered. The order matters: the mask stage answers WM_NCHITTEST itself, so
// on a masked window that message never reaches the frameless stage.
LRESULT windowsWebviewWindow::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (auto [handled, result] =
          w32::MenuBarWndProc(hwnd_, message, wParam, lParam, menubarTheme_.get());
      handled) {
    return result;
  }
  // A fullscreen window has no caption or sizing borders to hit, so every point counts as client
  // area and cannot start a drag or resize.
  if (message == WM_NCHITTEST && isCurrentlyFullscreen_) return HTCLIENT;
  const WebviewWindowOptions o = options();
  if (o.Windows.WebView2CompositionHosting && chromium_ &&
      chromium_->CompositionControllerReady()) {
    if (std::optional<LRESULT> answered = compositionNonClient(message, wParam, lParam)) {
      return *answered;
    }
    if (compositionMouse(message, wParam, lParam)) return 0;
  }
  if (std::optional<LRESULT> answered = handleMessage(message, wParam, lParam)) return *answered;
  if (!o.Windows.WindowMask.empty()) {
    if (std::optional<LRESULT> answered = handleMaskMessage(message)) return *answered;
  }
  if (std::optional<LRESULT> answered = handleMenuMessage(message, wParam)) return *answered;
  if (o.Frameless) {
    if (std::optional<LRESULT> answered = handleFramelessMessage(message, wParam, lParam)) {
      return *answered;
    }
  }
  return w32::DefWindowProc(hwnd_, message, wParam, lParam);
}

// An empty result means the message goes on to the later stages of WndProc. Most cases post their
// event and still return empty, so that Windows does its default work too; a value stops the
// message here.
std::optional<LRESULT> windowsWebviewWindow::handleMessage(UINT message, WPARAM wParam,
                                                           LPARAM lParam) {
  using namespace events::Windows;
  switch (message) {
    case WM_MOVE:
    case WM_MOVING:
      if (chromium_) (void)chromium_->NotifyParentWindowPositionChanged();
      // Dragging sends a stream of these messages, so the event goes through the debouncer.
      // Without a debouncer no move event is posted here.
      if (moveDebouncer_) {
        moveDebouncer_(whileLive([this] { postEvent(WindowDidMove); }));
      }
      return std::nullopt;
    case WM_SIZE:
      return handleSize(wParam, lParam);
    case WM_ACTIVATE:
      switch (LOWORD(wParam)) {
        case WA_INACTIVE:
          focusOnHost_ = false;
          postEvent(WindowInactive);
          break;
        case WA_ACTIVE:
        case WA_CLICKACTIVE:
          if (nativeShell* registry = shell()) registry->setCurrentWindowID(parent_.ID());
          restoreWebviewFocus();
          postEvent(LOWORD(wParam) == WA_ACTIVE ? WindowActive : WindowClickActive);
          break;
        default:
          break;
      }
      return std::nullopt;
    case WM_SETFOCUS:
      // focusOnHost_ is set when the page itself gave the focus up through moveFocusRequested.
      // Handing it straight back would then trap the Tab key inside the page.
      if (!focusOnHost_) focus();
      postEvent(WindowSetFocus);
      return std::nullopt;
    case WM_KILLFOCUS:
      focusOnHost_ = false;
      // Moving the focus into the webview takes it from this window. focusingChromium_ marks that
      // loss as our own doing, so no WindowKillFocus is posted for it.
      if (focusingChromium_) return 0;
      postEvent(WindowKillFocus);
      return std::nullopt;
    case WM_PAINT:
      postEvent(WindowPaint);
      return std::nullopt;
    case WM_CLOSE:
      return handleClose();
    case WM_DESTROY:
      // On a normal close this runs inside handleClose's DefWindowProc call, and handleClose calls
      // nativeGone once more afterwards, so nativeGone must tolerate a second call.
      nativeGone();
      return std::nullopt;
    case WM_ERASEBKGND: {
      const WebviewWindowOptions o = options();
      if (o.BackgroundType == 0) {
        if (Result<w32::RECT> client = w32::GetClientRect(hwnd_)) {
          const RGBA& c = o.BackgroundColour;
          if (Result<w32::UniqueBrush> brush =
                  w32::CreateSolidBrush(w32::rgb(c.Red, c.Green, c.Blue))) {
            (void)w32::FillRect(reinterpret_cast<HDC>(wParam), *client, brush->get());
          }
        }
      }
      postEvent(WindowBackgroundErase);
      // Nonzero tells Windows the background is dealt with, which also holds when the branch above
      // painted nothing. DefWindowProc would otherwise erase with the class brush.
      return 1;
    }
    case WM_SHOWWINDOW:
      if (wParam != FALSE) {
        updateContentProtection();
        postEvent(WindowShow);
      } else {
        postEvent(WindowHide);
      }
      return std::nullopt;
    case WM_SETCURSOR:
      // Only the client area takes the webview's cursor; over borders and caption the default
      // handling still chooses the resize arrows.
      if (compositionCursor_ != nullptr && LOWORD(lParam) == HTCLIENT) {
        (void)w32::SetCursor(compositionCursor_);
        return 1;
      }
      return std::nullopt;
    case WM_GETMINMAXINFO:
      return handleMinMaxInfo(lParam);
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (pos != nullptr && (pos->flags & SWP_NOZORDER) == 0) postEvent(WindowZOrderChanged);
      // This must stay unanswered: DefWindowProc produces WM_SIZE and WM_MOVE from this message,
      // and the cases above depend on them.
      return std::nullopt;
    }
    case WM_KEYDOWN: {
      // A Tab handed to the webview ends here, with neither a key binding nor a WindowKeyDown
      // event.
      if (std::optional<LRESULT> handedOff = handleKeyDown(wParam)) return handedOff;
      (void)processKeyBinding(static_cast<UINT>(wParam));
      postEvent(WindowKeyDown);
      return std::nullopt;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
      postEvent(WindowKeyUp);
      return std::nullopt;
    case WM_SYSKEYDOWN: {
      host_.debug("w32.WM_SYSKEYDOWN", {{"wparam", static_cast<std::uint64_t>(wParam)}});
      const bool consumed = processKeyBinding(static_cast<UINT>(wParam));
      postEvent(WindowKeyDown);
      // Without this stop DefWindowProc would also act on a consumed key, for instance turning
      // Alt+F4 into a second close request.
      if (consumed) return 0;
      return std::nullopt;
    }
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of the command internally, so they are masked off before
      // comparing: 0xF103 still counts as SC_KEYMENU, 0xF100.
      if ((wParam & 0xFFF0) == SC_KEYMENU) {
        const UINT key = lParam == 0 ? VK_F10
                                     : static_cast<UINT>(static_cast<std::uint16_t>(
                                           w32::VkKeyScan(static_cast<char16_t>(lParam & 0xFF))));
        if (processKeyBinding(key)) return 0;
      }
      return std::nullopt;
    case WM_ENTERSIZEMOVE:
      (void)w32::SetFocus(hwnd_);
      postEvent(keyDown(VK_LBUTTON) ? WindowStartMove : WindowStartResize);
      return std::nullopt;
    case WM_EXITSIZEMOVE:
      postEvent(keyDown(VK_LBUTTON) ? WindowEndMove : WindowEndResize);
      return std::nullopt;
    case WM_DPICHANGED:
      handleDPIChanged(lParam);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

LRESULT windowsWebviewWindow::handleSize(WPARAM wParam, LPARAM lParam) {
  using namespace events::Windows;
  // The previous state tells a real transition from an ordinary resize, which also arrives as
  // SIZE_RESTORED. It must be read before lastSizeWParam_ is overwritten below.
  const WPARAM previous = lastSizeWParam_;
  switch (wParam) {
    case SIZE_RESTORED:
      if (previous == SIZE_MAXIMIZED) parent_.EnableSizeConstraints();
      leaveMinimised();
      postEvent(WindowRestore);
      break;
    case SIZE_MINIMIZED:
      isMinimizing_ = true;
      setControllerVisible(false);
      postEvent(WindowMinimise);
      break;
    case SIZE_MAXIMIZED:
      leaveMinimised();
      postEvent(WindowMaximise);
      break;
    default:
      break;
  }
  lastSizeWParam_ = wParam;
  // While minimised, lastKnownDPI_ is left alone here and in handleDPIChanged. The leaveMinimised
  // calls above come before this update, so they still run with the earlier value.
  if (wParam != SIZE_MINIMIZED) {
    if (const UINT dpi = DPI().first; dpi != 0) lastKnownDPI_ = dpi;
  }
  // A frameless window being minimised keeps its webview bounds and posts no WindowDidResize.
  if (!(options().Frameless && wParam == SIZE_MINIMIZED)) {
    if (chromium_) {
      // The client width is in the low word and the height in the high word: 0x02580320 gives 800
      // by 600.
      edge::Rect bounds{0, 0, LOWORD(lParam), HIWORD(lParam)};
      chromium_->ResizeWithBounds(bounds);
    }
    postEvent(WindowDidResize);
  }
  // The themed bar's strip above it changes with the maximised state.
  if (menu_ && menubarTheme_ && (wParam == SIZE_MAXIMIZED) != (previous == SIZE_MAXIMIZED)) {
    (void)w32::RedrawWindow(hwnd_, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
  }
  return 0;
}

// Does nothing unless the window was minimised. The webview is made visible again only if the
// window is shown or about to be and its page has finished navigating.
void windowsWebviewWindow::leaveMinimised() {
  if (isMinimizing_) {
    resyncWebviewDPIAfterUnminimiseIfDPIChanged();
    if ((windowShown_ || showRequested_) && webviewNavigationCompleted_) setControllerVisible(true);
    postEvent(events::Windows::WindowUnMinimise);
  }
  isMinimizing_ = false;
}

// Only positive limits are written: with MinWidth 400 and MinHeight 0, x is set and y keeps the
// value Windows supplied. Any limit at all answers the message, so the menu and frameless stages
// see it only when none is set.
std::optional<LRESULT> windowsWebviewWindow::handleMinMaxInfo(LPARAM lParam) {
  auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
  const WebviewWindowOptions o = options();
  bool considered = false;
  if (o.MinWidth > 0 || o.MinHeight > 0) {
    considered = true;
    auto [w, h] = scaleWithWindowDPI(o.MinWidth, o.MinHeight);
    if (w > 0) info->ptMinTrackSize.x = w;
    if (h > 0) info->ptMinTrackSize.y = h;
  }
  if (o.MaxWidth > 0 || o.MaxHeight > 0) {
    considered = true;
    auto [w, h] = scaleWithWindowDPI(o.MaxWidth, o.MaxHeight);
    if (w > 0) info->ptMaxTrackSize.x = w;
    if (h > 0) info->ptMaxTrackSize.y = h;
  }
  if (considered) return 0;
  return std::nullopt;
}

void windowsWebviewWindow::handleDPIChanged(LPARAM lParam) {
  const WebviewWindowOptions o = options();
  // Windows suggests a rectangle that suits the new DPI. It is not applied while minimised;
  // leaveMinimised resynchronises the webview later.
  if (!ignoreDPIChangeResizing_ && !isMinimizing_) {
    const auto* suggested = reinterpret_cast<const ::RECT*>(lParam);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    // Makes Windows recalculate the frame even if the size stays the same.
    if (o.Frameless) flags |= SWP_FRAMECHANGED;
    (void)w32::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                            suggested->right - suggested->left, suggested->bottom - suggested->top,
                            flags);
    if (framelessWithDecorations()) {
      if (Result<> extended = extendFrameIntoClientArea(true); !extended) {
        host_.handleFatalError(extended.error());
      }
    }
    if ((w32::GetWindowLongPtr(hwnd_, GWL_EXSTYLE) & WS_EX_LAYERED) != 0) {
      (void)w32::SetLayeredWindowAttributes(hwnd_, 0, 255, LWA_ALPHA);
    }
  }
  if (!isMinimizing_) {
    if (resyncWebviewRasterizationScale() && chromium_) chromium_->Resize();
    if (const UINT dpi = DPI().first; dpi != 0) lastKnownDPI_ = dpi;
  }
  postEvent(events::Windows::WindowDPIChanged);
}

// Closing takes two passes. The first WM_CLOSE only posts WindowClosing and leaves the window
// alive; a later one destroys it once shouldUnconditionallyClose is true.
LRESULT windowsWebviewWindow::handleClose() {
  if (!parent_.shouldUnconditionallyClose()) {
    postEvent(events::Windows::WindowClosing);
    return 0;
  }
  closeRequestCancellation();
  // The webview must hear of the shutdown while its parent window still exists, hence before
  // DefWindowProc.
  if (chromium_) chromium_->ShuttingDown();
  const LRESULT result = w32::DefWindowProc(hwnd_, WM_CLOSE, 0, 0);
  // DefWindowProc destroyed the window (WM_DESTROY ran nativeGone); when it failed the owner is
  // still enabled again and the window let go.
  nativeGone();
  return result;
}

// Tab moves the focus from the host window back into the page, forwards or, with Shift, backwards.
// Ctrl+Tab, and Tab while focusOnHost_ is unset, fall through to the key bindings.
std::optional<LRESULT> windowsWebviewWindow::handleKeyDown(WPARAM wParam) {
  if (wParam != VK_TAB || !chromium_ || !chromium_->IsReady()) return std::nullopt;
  const bool shift = keyDown(VK_SHIFT);
  const bool control = keyDown(VK_CONTROL);
  if (control || !focusOnHost_) return std::nullopt;
  focusOnHost_ = false;
  // The flag has to surround the call, because WM_KILLFOCUS can arrive before MoveFocus returns.
  focusingChromium_ = true;
  chromium_->MoveFocus(shift ? kFocusPrevious : kFocusNext);
  focusingChromium_ = false;
  return 0;
}

// Returns true when the key was consumed. The window's and application's bindings come first, so a
// binding for Alt+F4 replaces the built-in close below.
bool windowsWebviewWindow::processKeyBinding(UINT virtualKey) {
  host_.debug("Processing key binding", {{"vkey", static_cast<std::uint64_t>(virtualKey)}});
  std::array<BYTE, 256> state{};
  if (!w32::GetKeyboardState(state)) {
    host_.error("error getting keyboard state");
    return false;
  }
  // The high bit of a key's state byte means it is down; the low bit is only the toggle state.
  auto held = [&](int key) { return (state[static_cast<std::size_t>(key)] & 0x80) != 0; };
  const nativewindow::keyModifiers modifiers{.control = held(VK_CONTROL),
                                             .alt = held(VK_MENU),
                                             .shift = held(VK_SHIFT),
                                             .super = held(VK_LWIN) || held(VK_RWIN)};
  std::optional<std::string> text = nativewindow::keyBindingText(virtualKey, modifiers);
  if (!text) return false;
  host_.debug("Processing key binding",
              {{"vkey", static_cast<std::uint64_t>(virtualKey)}, {"acc", *text}});
  if (parent_.processKeyBinding(*text)) return true;
  std::string lower = *text;
  // The cast to unsigned char is needed because tolower is undefined for negative values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "alt+f4") {
    (void)w32::PostMessage(hwnd_, WM_CLOSE, 0, 0);
    return true;
  }
  return false;
}

bool windowsWebviewWindow::moveFocusRequested(edge::COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  if (reason != kFocusNext && reason != kFocusPrevious) return false;
  // Set before SetFocus, which sends WM_SETFOCUS before it returns; that handler would otherwise
  // give the focus back to the page.
  focusOnHost_ = true;
  (void)w32::SetFocus(hwnd_);
  return true;
}

void windowsWebviewWindow::restoreWebviewFocus() {
  if (focusOnHost_) return;
  const LONG_PTR style = w32::GetWindowLongPtr(hwnd_, GWL_STYLE);
  // A disabled window, such as the owner of a modal one, or a minimised window must not pull the
  // focus into its page.
  if ((style & WS_DISABLED) != 0 || (style & WS_MINIMIZE) != 0) return;
  if (!chromium_ || chromium_->GetController() == nullptr) return;
  focusingChromium_ = true;
  chromium_->Focus();
  focusingChromium_ = false;
}

std::optional<LRESULT> windowsWebviewWindow::handleMaskMessage(UINT message) {
  using namespace events::Windows;
  switch (message) {
    case WM_NCHITTEST:
      // Reporting the whole surface as caption lets Windows drag the window from any point. No
      // WindowNonClientHit is posted in that case.
      if (options().Windows.WindowMaskDraggable) return HTCAPTION;
      postEvent(WindowNonClientHit);
      return HTCLIENT;
    case WM_NCMOUSEMOVE:
      postEvent(WindowNonClientMouseMove);
      break;
    case WM_NCLBUTTONDOWN:
      postEvent(WindowNonClientMouseDown);
      break;
    case WM_NCLBUTTONUP:
      postEvent(WindowNonClientMouseUp);
      break;
    case WM_NCMOUSELEAVE:
      postEvent(WindowNonClientMouseLeave);
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace fenro::application
