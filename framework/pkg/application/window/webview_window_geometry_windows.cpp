// Geometry of the window: bounds in physical and device-independent units, DPI, the frameless
// client area and frame, drag and resize started by the page, fullscreen, and the non-client
// areas a page declares with the mouse routing that composition hosting needs.

#include "framework/pkg/application/screens/screen_windows.hpp"
#include "framework/pkg/application/window/webview_window_native.hpp"
#include "framework/pkg/application/window/webview_window_windows.hpp"
#include "framework/pkg/w32/dpi_windows.hpp"
#include "framework/pkg/w32/input_windows.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::application {

namespace edge = internal::webview2::edge;

namespace {

// DWM window attribute for the frame as drawn, which leaves out the invisible resize borders that
// GetWindowRect counts.
constexpr DWORD kExtendedFrameBounds = 9;
// Kinds passed to SendMouseInput have the values of the window messages, so compositionMouse can
// hand its message number straight through. These two serve the cases where the message at hand is
// a non-client one or there is none to pass on.
constexpr std::uint32_t kMouseLeaveKind = 0x2A3;
constexpr std::uint32_t kMouseMoveKind = 0x200;

// The halves are read as signed 16-bit numbers because a monitor left of or above the primary one
// has negative coordinates: a low word of 0xFFF6 must give -10, not 65526.
w32::POINT pointOf(LPARAM lParam) {
  return w32::POINT{static_cast<std::int16_t>(LOWORD(lParam)),
                    static_cast<std::int16_t>(HIWORD(lParam))};
}

edge::com::POINT webviewPoint(w32::POINT point) {
  return edge::com::POINT{point.X, point.Y};
}

Rect rectOf(const w32::RECT& r) {
  return Rect{r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top};
}

}  // namespace

// --- bounds

Rect windowsWebviewWindow::physicalBounds() {
  // A failed query gives an empty Rect rather than an error, so callers see zero position and
  // size.
  Result<w32::RECT> r = w32::GetWindowRect(hwnd_);
  return r ? rectOf(*r) : Rect{};
}

// Takes physical pixels; setBounds is the entry for device-independent ones. Z-order and
// activation stay as they are.
void windowsWebviewWindow::setPhysicalBounds(const Rect& bounds) {
  // SetWindowPos delivers its messages before it returns, and a move to another monitor can bring
  // a DPI change among them, so the flag has to be up for the whole call. The earlier value is put
  // back instead of false, so a nested call does not lower the flag for the outer one.
  const bool previous = std::exchange(ignoreDPIChangeResizing_, true);
  (void)w32::SetWindowPos(hwnd_, nullptr, static_cast<int>(bounds.X), static_cast<int>(bounds.Y),
                          static_cast<int>(bounds.Width), static_cast<int>(bounds.Height),
                          SWP_NOZORDER | SWP_NOACTIVATE);
  ignoreDPIChangeResizing_ = previous;
  // A layered window is set to full opacity, alpha 255, after each change of bounds.
  if ((w32::GetWindowLongPtr(hwnd_, GWL_EXSTYLE) & WS_EX_LAYERED) != 0) {
    (void)w32::SetLayeredWindowAttributes(hwnd_, 0, 255, LWA_ALPHA);
  }
}

Rect windowsWebviewWindow::bounds() {
  return host_.screens().PhysicalToDipRect(physicalBounds());
}

void windowsWebviewWindow::setBounds(const Rect& bounds) {
  setPhysicalBounds(host_.screens().DipToPhysicalRect(bounds));
}

// Measures the invisible borders as the gap between the window rectangle and the frame DWM draws.
// A window from 100 to 900 with a drawn frame from 107 to 893 gives 7 for Left and 7 for Right. If
// either query fails the result is empty.
LRTB windowsWebviewWindow::getBorderSizes() {
  ::RECT frame{};
  Result<w32::RECT> window = w32::GetWindowRect(hwnd_);
  if (!window || !w32::DwmGetWindowAttribute(hwnd_, kExtendedFrameBounds, &frame, sizeof(frame))) {
    return {};
  }
  return LRTB{.Left = frame.left - window->Left,
              .Right = window->Right - frame.right,
              .Top = frame.top - window->Top,
              .Bottom = window->Bottom - frame.bottom};
}

// Records the limit in the options, in device-independent units. Growing a window that is already
// smaller is the work of enforceMinSizeConstraints.
void windowsWebviewWindow::setMinSize(int width, int height) {
  parent_.updateOptions([&](WebviewWindowOptions& o) {
    o.MinWidth = width;
    o.MinHeight = height;
  });
}

void windowsWebviewWindow::setMaxSize(int width, int height) {
  parent_.updateOptions([&](WebviewWindowOptions& o) {
    o.MaxWidth = width;
    o.MaxHeight = height;
  });
}

// Grows the window to the minimum and leaves its position alone. A limit of zero or less means
// none on that axis: bounds of 300 by 200 with a minimum of 400 by 0 become 400 by 200. The window
// is not touched when nothing changed.
void windowsWebviewWindow::enforceMinSizeConstraints() {
  const WebviewWindowOptions o = options();
  if (o.MinWidth <= 0 && o.MinHeight <= 0) return;
  Rect b = bounds();
  bool changed = false;
  if (o.MinWidth > 0 && b.Width < o.MinWidth) {
    b.Width = o.MinWidth;
    changed = true;
  }
  if (o.MinHeight > 0 && b.Height < o.MinHeight) {
    b.Height = o.MinHeight;
    changed = true;
  }
  if (changed) setBounds(b);
}

// --- DPI

std::pair<UINT, UINT> windowsWebviewWindow::DPI() const {
  return w32::GetWindowDPI(hwnd_);
}

// Width goes by the horizontal DPI and height by the vertical one.
std::pair<int, int> windowsWebviewWindow::scaleWithWindowDPI(int width, int height) const {
  auto [x, y] = DPI();
  return {nativewindow::scaleWithDPI(width, x), nativewindow::scaleWithDPI(height, y)};
}

// Returns true only when a new scale was written, which tells the caller that the webview needs a
// resize. No change, no controller and a failed write all give false.
bool windowsWebviewWindow::resyncWebviewRasterizationScale() {
  // While WebView2 detects monitor scale itself, a scale written here would compete with its own.
  if (monitorScaleDetectionOn_ || !chromium_ || chromium_->GetController() == nullptr) return false;
  w32::ComPtr<edge::ICoreWebView2Controller3> controller3 =
      chromium_->GetController()->GetICoreWebView2Controller3();
  if (!controller3) return false;
  const UINT dpi = DPI().first;
  // Zero stands for no usable DPI; going on would write a scale of 0.
  if (dpi == 0) return false;
  // 96 DPI is scale 1, so 144 DPI gives 1.5.
  const double target = static_cast<double>(dpi) / 96.0;
  // The tolerance absorbs floating-point noise. If the current scale cannot be read, the new one
  // is written anyway.
  if (Result<double> current = controller3->GetRasterizationScale();
      current && std::abs(*current - target) < 0.001) {
    return false;
  }
  if (Result<> put = controller3->PutRasterizationScale(target); !put) {
    host_.error("failed to update WebView2 rasterization scale: {}", put.error().Text());
    return false;
  }
  return true;
}

void windowsWebviewWindow::resyncWebviewDPIAfterMinimise() {
  if (resyncWebviewRasterizationScale() && chromium_) chromium_->Resize();
}

// Compares with the last DPI recorded and does not update that record itself.
void windowsWebviewWindow::resyncWebviewDPIAfterUnminimiseIfDPIChanged() {
  const UINT dpi = DPI().first;
  if (dpi != 0 && dpi != lastKnownDPI_) resyncWebviewDPIAfterMinimise();
}

// --- frameless windows

bool windowsWebviewWindow::framelessWithDecorations() const {
  return parent_.readOptions([](const WebviewWindowOptions& o) {
    return o.Frameless && !o.Windows.DisableFramelessWindowDecorations;
  });
}

// With composition hosting, enabling uses explicit one-pixel margins with one side left at zero.
// Disabling takes the general call in both kinds of hosting.
Result<> windowsWebviewWindow::extendFrameIntoClientArea(bool enable) {
  if (enable && chromium_ && chromium_->CompositionControllerEnabled) {
    return w32::ExtendFrameIntoClientAreaWithMargins(hwnd_, 1, 1, 0, 1);
  }
  return w32::ExtendFrameIntoClientArea(hwnd_, enable);
}

// The argument has no effect: the caption style is kept either way, and the frame is hidden by the
// WM_NCCALCSIZE handling. SWP_FRAMECHANGED makes Windows send that message again.
void windowsWebviewWindow::setFrameless(bool) {
  // In fullscreen the style belongs to fullscreen(), and unfullscreen() would overwrite a change
  // made now with the saved one.
  if (isCurrentlyFullscreen_) return;
  const LONG_PTR style = w32::GetWindowLongPtr(hwnd_, GWL_STYLE);
  (void)w32::SetWindowLongPtr(hwnd_, GWL_STYLE, (style & 0x390F0000) | WS_CAPTION);
  (void)w32::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                          SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

// On entry the first rectangle is the proposed window, on return it is the client area. Left as it
// is, the client area covers the whole window and no standard frame remains.
void windowsWebviewWindow::framelessClientArea(NCCALCSIZE_PARAMS& params) {
  ::RECT& proposed = params.rgrc[0];
  const bool maximised = (w32::GetWindowLongPtr(hwnd_, GWL_STYLE) & WS_MAXIMIZE) != 0;
  if (isCurrentlyFullscreen_ || maximised) {
    // A maximised window reaches past the screen edges by its border, so the client area is cut to
    // a rectangle worked out from the nearest screen and the maximum size. A fullscreen window
    // already matches its monitor and needs no cut. With no screen found, the proposal stands.
    if (!isCurrentlyFullscreen_) {
      const Rect window{proposed.left, proposed.top, proposed.right - proposed.left,
                        proposed.bottom - proposed.top};
      if (std::shared_ptr<Screen> screen = host_.screens().ScreenNearestPhysicalRect(window)) {
        const WebviewWindowOptions o = options();
        const Rect client =
            nativewindow::maximisedFramelessClient(*screen, o.MaxWidth, o.MaxHeight);
        proposed.left = static_cast<LONG>(client.X);
        proposed.top = static_cast<LONG>(client.Y);
        proposed.right = static_cast<LONG>(client.X + client.Width);
        proposed.bottom = static_cast<LONG>(client.Y + client.Height);
      }
    }
    if (!isMinimizing_ && chromium_) chromium_->SetPadding(edge::Rect{0, 0, 0, 0});
    return;
  }
  // The client area gets one row more than the window, and the padding takes that row from the
  // webview again. For a window 600 high the client area is 601 and the page still has 600. The
  // two values must change together.
  proposed.bottom += 1;
  if (!isMinimizing_ && chromium_) chromium_->SetPadding(edge::Rect{0, 0, 0, 1});
}

// An empty result lets the message go on to further handling; a value ends it.
std::optional<LRESULT> windowsWebviewWindow::handleFramelessMessage(UINT message, WPARAM wParam,
                                                                    LPARAM lParam) {
  // DWM expects the frame to be extended on activation. The message is still passed on afterwards.
  if (message == WM_ACTIVATE && framelessWithDecorations()) {
    if (Result<> extended = extendFrameIntoClientArea(true); !extended) {
      host_.handleFatalError(extended.error());
    }
    return std::nullopt;
  }
  // Only with wParam TRUE does lParam point to NCCALCSIZE_PARAMS; otherwise it points to a plain
  // RECT and the cast would be wrong. Returning 0 accepts the rectangle just written as the client
  // area.
  if (message == WM_NCCALCSIZE && wParam == TRUE) {
    framelessClientArea(*reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam));
    return 0;
  }
  return std::nullopt;
}

// --- drag and resize started by the page

Result<> windowsWebviewWindow::startNonClientAction(int hitCode) {
  // The button went down in the page, so the capture has to be given up before the system's move
  // or size loop can take the mouse.
  if (!w32::ReleaseCapture())
    return std::unexpected(errs::Errorf("unable to release mouse capture"));
  // Posted, not sent: the loop runs until the button is released, and a send would block the
  // caller for that long.
  return w32::PostMessage(hwnd_, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hitCode), 0);
}

Result<> windowsWebviewWindow::startDrag() {
  return startNonClientAction(HTCAPTION);
}

Result<> windowsWebviewWindow::startResize(const std::string& edge) {
  // The edge name becomes a hit code, and the system then sizes the window as if that border had
  // been pressed.
  return startNonClientAction(nativewindow::resizeEdgeHitCode(edge));
}

// --- fullscreen

void windowsWebviewWindow::fullscreen() {
  // A second entry would save the fullscreen style as the one to return to.
  if (isCurrentlyFullscreen_) return;
  if (framelessWithDecorations()) {
    if (Result<> removed = extendFrameIntoClientArea(false); !removed) {
      host_.handleFatalError(removed.error());
    }
  }
  // The limits come off before the resize, or a maximum size could keep the window from covering
  // the monitor.
  parent_.DisableSizeConstraints();
  // The styles and the placement are saved before anything is altered; unfullscreen() restores
  // from these fields. The placement also holds the maximised state and the restored position.
  previousWindowStyle_ = w32::GetWindowLongPtr(hwnd_, GWL_STYLE);
  previousWindowExStyle_ = w32::GetWindowLongPtr(hwnd_, GWL_EXSTYLE);
  HMONITOR monitor = w32::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY);
  Result<MONITORINFO> info = w32::GetMonitorInfo(monitor);
  if (!info) return;
  Result<WINDOWPLACEMENT> placement = w32::GetWindowPlacement(hwnd_);
  if (!placement) return;
  previousWindowPlacement_ = *placement;
  (void)w32::SetWindowLongPtr(hwnd_, GWL_STYLE,
                              (previousWindowStyle_ & 0xFF30FFFF) | WS_POPUP | WS_VISIBLE);
  (void)w32::SetWindowLongPtr(hwnd_, GWL_EXSTYLE,
                              previousWindowExStyle_ & ~(WS_EX_DLGMODALFRAME | WS_EX_TRANSPARENT));
  // Set before SetWindowPos, whose SWP_FRAMECHANGED triggers WM_NCCALCSIZE during the call;
  // framelessClientArea reads the flag there to leave out the extra bottom row.
  isCurrentlyFullscreen_ = true;
  // The full monitor rectangle, taskbar area included, not the work area.
  const ::RECT& m = info->rcMonitor;
  (void)w32::SetWindowPos(hwnd_, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                          SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  // The menu bar is taken off the window here once windows have one.
  if (chromium_ && chromium_->GetController() != nullptr) chromium_->Focus();
  postEvent(events::Windows::WindowFullscreen);
}

void windowsWebviewWindow::unfullscreen() {
  if (!isCurrentlyFullscreen_) return;
  if (framelessWithDecorations()) {
    if (Result<> extended = extendFrameIntoClientArea(true); !extended) {
      host_.handleFatalError(extended.error());
    }
  }
  (void)w32::SetWindowLongPtr(hwnd_, GWL_STYLE, previousWindowStyle_);
  (void)w32::SetWindowLongPtr(hwnd_, GWL_EXSTYLE, previousWindowExStyle_);
  (void)w32::SetWindowPlacement(hwnd_, previousWindowPlacement_);
  // Cleared before the SetWindowPos below, so that the frame recalculation it causes treats the
  // window as an ordinary one and brings back the bottom padding. The limits return after that,
  // once the old size is in place.
  isCurrentlyFullscreen_ = false;
  // The menu bar is attached again here once windows have one.
  (void)w32::SetWindowPos(
      hwnd_, nullptr, 0, 0, 0, 0,
      SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  parent_.EnableSizeConstraints();
  postEvent(events::Windows::WindowUnFullscreen);
}

// --- page-declared regions and composition hosting

void windowsWebviewWindow::setNonClientHitTestRegions(std::vector<nonClientHitTestRegion> regions) {
  // The list is emptied when a navigation starts, so each page has to declare its own regions.
  nonClientHitTest_.set(std::move(regions));
}

// A cursor handle wins over a system cursor number, which is used only when the handle is null.
// With neither usable, the previous cursor stays.
void windowsWebviewWindow::applyCompositionCursor(HCURSOR cursor, std::uint32_t systemCursorId) {
  if (cursor == nullptr && systemCursorId != 0) {
    if (Result<HCURSOR> loaded =
            w32::LoadCursorWithResourceID(nullptr, static_cast<WORD>(systemCursorId))) {
      cursor = *loaded;
    }
  }
  if (cursor == nullptr) return;
  compositionCursor_ = cursor;
  (void)w32::SetCursor(cursor);
}

// Returns the hit code of the page region under a screen point, or 0 for none. Regions set through
// setNonClientHitTestRegions win over those the webview reports itself. Both are looked up in
// client coordinates.
int windowsWebviewWindow::pageRegionHit(w32::POINT screenPoint) {
  Result<w32::POINT> client = w32::ScreenToClient(hwnd_, screenPoint);
  if (!client) return 0;
  if (const int code =
          nativewindow::regionHitTest(nonClientHitTest_.snapshot(), client->X, client->Y);
      code != 0) {
    return code;
  }
  if (chromium_ && chromium_->NonClientRegionSupportEnabled) {
    Result<std::optional<edge::COREWEBVIEW2_NON_CLIENT_REGION_KIND>> kind =
        chromium_->GetNonClientRegionAtPoint(client->X, client->Y);
    if (kind && *kind) {
      // Only the caption and its three buttons are accepted; another kind counts as plain client
      // area.
      switch (**kind) {
        case HTCAPTION:
        case HTMINBUTTON:
        case HTMAXBUTTON:
        case HTCLOSE:
          return static_cast<int>(**kind);
        default:
          break;
      }
    }
  }
  return 0;
}

// Gives 0 where the window must not be resized by its edge: resizing disabled, maximised or
// fullscreen.
int windowsWebviewWindow::resizeBorderHitAt(w32::POINT screenPoint) {
  if (options().DisableResize || isMaximised() || isCurrentlyFullscreen_) return 0;
  Result<w32::RECT> r = w32::GetWindowRect(hwnd_);
  if (!r) return 0;
  const UINT dpi = DPI().first;
  // There is a single padding metric, used for both axes. A size frame of 4 and a padding of 4
  // make a border 8 wide; a point at x 103 in a window starting at 100 is then 3 from the left
  // edge and inside it.
  const int padded = w32::systemMetricForDPI(SM_CXPADDEDBORDER, dpi);
  const int bw = w32::systemMetricForDPI(SM_CXSIZEFRAME, dpi) + padded;
  const int bh = w32::systemMetricForDPI(SM_CYSIZEFRAME, dpi) + padded;
  return nativewindow::resizeBorderHit(screenPoint.X - r->Left, screenPoint.Y - r->Top,
                                       r->Right - r->Left, r->Bottom - r->Top, bw, bh);
}

// Handles non-client messages when the page is drawn by composition and input has to be passed to
// it by hand. An empty result leaves the message to further handling. chromium_ must be set.
std::optional<LRESULT> windowsWebviewWindow::compositionNonClient(UINT message, WPARAM wParam,
                                                                  LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST: {
      // DWM answers first for caption buttons it draws. Results 0 and 1, nowhere and client, are
      // not final, and the tests below still run.
      if (auto [result, handled] = w32::DwmDefWindowProc(hwnd_, message, wParam, lParam);
          handled && result > 1) {
        return result;
      }
      const w32::POINT point = pointOf(lParam);
      // The resize border comes before page regions, so a page caption that reaches the window's
      // edge does not block resizing there.
      if (const int code = resizeBorderHitAt(point); code != 0) return code;
      if (const int code = pageRegionHit(point); code != 0) return code;
      return std::nullopt;
    }
    case WM_NCMOUSEMOVE: {
      const w32::POINT point = pointOf(lParam);
      // wParam is the hit code Windows found. If it differs from the page's region, the mouse is
      // on something the page did not declare, such as a resize border.
      if (pageRegionHit(point) != static_cast<int>(wParam)) return std::nullopt;
      // Leave tracking ends once it has fired, so it is asked for again on each move.
      // TME_NONCLIENT selects WM_NCMOUSELEAVE.
      TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE | TME_NONCLIENT, hwnd_, 0};
      (void)w32::TrackMouseEvent(track);
      if (Result<w32::POINT> client = w32::ScreenToClient(hwnd_, point)) {
        (void)chromium_->SendMouseInput(kMouseMoveKind, 0, 0, webviewPoint(*client));
      }
      if (auto [result, handled] = w32::DwmDefWindowProc(hwnd_, message, wParam, lParam); handled) {
        return result;
      }
      return std::nullopt;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK:
      // A press on the caption itself is not forwarded, so the default handling can start the
      // window move.
      if (wParam == HTMINBUTTON || wParam == HTMAXBUTTON || wParam == HTCLOSE) {
        if (forwardCaptionButton(message, wParam, pointOf(lParam))) return 0;
      }
      return std::nullopt;
    case WM_NCRBUTTONUP:
      if ((wParam == HTCAPTION || wParam == HTSYSMENU) &&
          pageRegionHit(pointOf(lParam)) == HTCAPTION) {
        if (showCaptionSystemMenu(pointOf(lParam))) return 0;
      }
      return std::nullopt;
    case WM_NCMOUSELEAVE:
      // While a caption button is held, compositionMouse decides whether the pointer is over it
      // and tells the page.
      if (w32::GetCapture() == hwnd_ && activeNonClientButton_ != 0) return 0;
      (void)chromium_->SendMouseInput(kMouseLeaveKind, 0, 0, edge::com::POINT{0, 0});
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Turns a non-client button message into the matching client one for the page. False means it was
// not delivered and default handling should go on.
bool windowsWebviewWindow::forwardCaptionButton(UINT message, WPARAM wParam,
                                                w32::POINT screenPoint) {
  if (pageRegionHit(screenPoint) != static_cast<int>(wParam)) return false;
  Result<w32::POINT> client = w32::ScreenToClient(hwnd_, screenPoint);
  if (!client) return false;
  std::uint32_t kind = 0x201;
  std::uint32_t keys = MK_LBUTTON;
  if (message == WM_NCLBUTTONUP) {
    kind = 0x202;
    // On release the left button is no longer down, so no key flag is passed.
    keys = 0;
  } else if (message == WM_NCLBUTTONDBLCLK) {
    kind = 0x203;
  }
  if (!chromium_->SendMouseInput(kind, keys, 0, webviewPoint(*client))) return false;
  // Remembered so that compositionMouse can follow the pointer while the button is held;
  // updateCapture clears it on release. With the capture taken, later moves arrive as client
  // messages.
  if (message != WM_NCLBUTTONUP) {
    activeNonClientButton_ = wParam;
    activeNonClientButtonHovered_ = true;
  }
  updateCapture(message);
  return true;
}

// Returns true once the menu was shown, even if nothing was picked. The window goes to the
// foreground first and a WM_NULL is posted after, the usual pair that lets a popup menu close
// properly on a click elsewhere.
bool windowsWebviewWindow::showCaptionSystemMenu(w32::POINT screenPoint) {
  HMENU menu = w32::GetSystemMenu(hwnd_, false);
  if (menu == nullptr) return false;
  (void)w32::SetForegroundWindow(hwnd_);
  const UINT command =
      w32::TrackPopupMenuCommand(menu, TPM_RIGHTBUTTON, screenPoint.X, screenPoint.Y, hwnd_);
  (void)w32::PostMessage(hwnd_, WM_NULL, 0, 0);
  // Zero means the menu was dismissed without a choice.
  if (command != 0) (void)w32::SendMessage(hwnd_, WM_SYSCOMMAND, command, 0);
  return true;
}

// Holds the capture from press to release, so that a drag leaving the window still reports its
// moves and its end here.
void windowsWebviewWindow::updateCapture(UINT message) {
  switch (message) {
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
      if (w32::GetCapture() != hwnd_) (void)w32::SetCapture(hwnd_);
      break;
    case WM_NCLBUTTONUP:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_XBUTTONUP:
      if (w32::GetCapture() == hwnd_) {
        (void)w32::ReleaseCapture();
        activeNonClientButton_ = 0;
        activeNonClientButtonHovered_ = false;
      }
      break;
    default:
      break;
  }
}

// Passes client mouse input to the webview. True means the message was consumed. chromium_ must be
// set.
bool windowsWebviewWindow::compositionMouse(UINT message, WPARAM wParam, LPARAM lParam) {
  // The mouse messages from move to horizontal wheel are one unbroken range; the leave message
  // lies outside it.
  const bool routed =
      (message >= WM_MOUSEMOVE && message <= WM_MOUSEHWHEEL) || message == WM_MOUSELEAVE;
  if (!routed) return false;
  if (message == WM_MOUSEMOVE) {
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd_, 0};
    (void)w32::TrackMouseEvent(track);
  }
  w32::POINT point{0, 0};
  // Wheel messages carry screen coordinates, unlike the other ones here, which are already in
  // client coordinates. A leave has no position and keeps 0, 0.
  if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
    Result<w32::POINT> client = w32::ScreenToClient(hwnd_, pointOf(lParam));
    if (!client) return false;
    point = *client;
  } else if (message != WM_MOUSELEAVE) {
    point = pointOf(lParam);
  }
  std::uint32_t data = 0;
  if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
    // The wheel delta is signed and must be sign-extended: a high word of 0xFF88 is -120 and
    // becomes 0xFFFFFF88, not 65416.
    data = static_cast<std::uint32_t>(
        static_cast<std::int32_t>(static_cast<std::int16_t>(HIWORD(wParam))));
  } else if (message >= WM_XBUTTONDOWN && message <= WM_XBUTTONDBLCLK) {
    // For the extra buttons the high word tells which of them it is.
    data = HIWORD(wParam);
  }
  const std::uint32_t keys = LOWORD(wParam);
  // A caption button is being held. Off the button, the page gets a single leave and further moves
  // are swallowed, so the button loses its hover look; back over it, the move goes through as
  // normal below. The cursor position is read anew because pageRegionHit wants screen coordinates.
  if (message == WM_MOUSEMOVE && activeNonClientButton_ != 0 && w32::GetCapture() == hwnd_) {
    if (Result<w32::POINT> cursor = w32::GetCursorPos()) {
      const bool over = pageRegionHit(*cursor) == static_cast<int>(activeNonClientButton_);
      if (!over) {
        if (activeNonClientButtonHovered_) {
          activeNonClientButtonHovered_ = false;
          (void)chromium_->SendMouseInput(kMouseLeaveKind, 0, 0, edge::com::POINT{0, 0});
        }
        return true;
      }
      activeNonClientButtonHovered_ = true;
    }
  }
  if (!chromium_->SendMouseInput(message, keys, data, webviewPoint(point))) return false;
  // The capture follows only input the webview accepted.
  updateCapture(message);
  return true;
}

}  // namespace fenro::application
