// The views made since the last reset, by index, their windows, and what the control table reads
// of them.

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {
namespace {

// A view's place here is its index. Closed views keep theirs, and entries go only all together in
// forgetViews, so an index stays valid until then.
std::vector<std::shared_ptr<viewState>> views;  // by index; the main thread's

constexpr wchar_t viewClassName[] = L"FenroStandInView";

// The window holds a plain pointer that does not keep the state alive. It is null until
// newViewWindow sets it and again once the window is detached, so callers have to test it.
viewState* viewOfWindow(HWND window) {
  return reinterpret_cast<viewState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Draws the latest frame at the size it covers and the default background colour around it (all
// of the window before the first frame).
void paintView(const viewState& view, HWND window, HDC dc) {
  RECT client{};
  GetClientRect(window, &client);
  const viewFrame& frame = view.frame;
  // Stays 0 by 0 without a frame, which makes the strip on the right below span the whole window.
  int coveredWidth = 0;
  int coveredHeight = 0;
  if (!frame.pixels.empty()) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = frame.width;
    info.bmiHeader.biHeight = -frame.height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Simply drops surplus rows and columns when the frame is shrunk; the default mode would
    // combine their colours bitwise.
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, 0, 0, frame.coveredWidth, frame.coveredHeight, 0, 0, frame.width,
                  frame.height, frame.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    coveredWidth = frame.coveredWidth;
    coveredHeight = frame.coveredHeight;
  }
  // A fully transparent background paints nothing around the frame.
  if (view.background.A == 0) return;
  HBRUSH brush = CreateSolidBrush(RGB(view.background.R, view.background.G, view.background.B));
  // In a window of 800 by 600 with 780 by 590 covered, this strip runs from x 780 to 800 at full
  // height and the one below from x 0 to 780, y 590 to 600, so they do not overlap.
  const RECT right{coveredWidth, 0, client.right, client.bottom};
  const RECT below{0, coveredHeight, std::min<LONG>(coveredWidth, client.right), client.bottom};
  for (const RECT& part : {right, below}) {
    // A frame that reaches past the window gives a strip with its edges reversed, such as 820 to
    // 800, which is skipped.
    if (part.left < part.right && part.top < part.bottom) FillRect(dc, &part, brush);
  }
  DeleteObject(brush);
}

// Keys the runtime offers the program before the page: with Ctrl or Alt held, Escape, and keys
// that give no character; never a modifier key alone.
bool isAcceleratorKey(WPARAM key) {
  switch (key) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
      return false;
    case VK_ESCAPE:
      return true;
    default:
      break;
  }
  // A negative state means the key is down, as of the message being handled rather than of this
  // moment.
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return true;
  // F5 maps to no character and is offered to the program; the A key maps to one and goes straight
  // to the page.
  return MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_CHAR) == 0;
}

// Whether the program handled the key in AcceleratorKeyPressed, which keeps it from the page.
bool acceleratorHandled(const viewState& view, UINT message, WPARAM key, LPARAM lParam) {
  if (!isAcceleratorKey(key)) return false;
  // COREWEBVIEW2_KEY_EVENT_KIND: key down, key up, system key down, system key up.
  const std::uint32_t kind = message == WM_KEYDOWN      ? 0
                             : message == WM_KEYUP      ? 1
                             : message == WM_SYSKEYDOWN ? 2
                                                        : 3;
  // Unpacks the key message's standard bit layout. 0xC01C0001, say, is repeat count 1, scan code
  // 0x1C, not extended, no Alt, previously down and now released.
  const auto bits = static_cast<std::uint32_t>(lParam);
  const acceleratorKeyEvent event{kind,
                                  static_cast<std::uint32_t>(key),
                                  static_cast<std::int32_t>(bits),
                                  bits & 0xFFFF,
                                  (bits >> 16) & 0xFF,
                                  static_cast<std::int32_t>((bits >> 24) & 1),
                                  static_cast<std::int32_t>((bits >> 29) & 1),
                                  static_cast<std::int32_t>((bits >> 30) & 1),
                                  static_cast<std::int32_t>((bits >> 31) & 1)};
  // Starts as not handled, so a key that no handler claims goes on to the page.
  std::int32_t handled = 0;
  fireAcceleratorKeyPressed(view.index, &event, &handled);
  return handled != 0;
}

// Takes the window and looks the view up afresh, because the focus change or key event before it
// can run the program's code.
void forwardInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The program's handlers may have closed the view meanwhile.
  const viewState* view = viewOfWindow(window);
  if (view == nullptr || view->closed) return;
  currentBackend().viewInput(view->index, message, wParam, lParam);
}

LRESULT CALLBACK viewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  viewState* view = viewOfWindow(window);
  // Messages sent while CreateWindowExW is still running arrive before the view is attached and
  // get the default treatment, as do those after it is detached.
  if (view == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    // Seen with a view attached when something else destroys the window, such as the end of its
    // parent. Clearing both links keeps later calls from using a dead handle.
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      view->window = nullptr;
      break;
    case WM_ERASEBKGND:
      // Claims the erasing as done, since paintView fills the background itself; erasing first
      // would flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      // BeginPaint also marks the area as painted; without it Windows would keep sending WM_PAINT.
      HDC dc = BeginPaint(window, &paint);
      if (dc != nullptr) paintView(*view, window, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      // Here wParam is the caller's device context, so the view can be drawn into a bitmap as well
      // as on the screen.
      paintView(*view, window, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDBLCLK:
      // A click in the page gives it the focus and keeps the mouse until the buttons are up.
      SetFocus(window);
      SetCapture(window);
      forwardInput(window, message, wParam, lParam);
      // Windows expects TRUE for handled messages of the extra buttons and 0 for the other ones.
      return message == WM_XBUTTONDOWN || message == WM_XBUTTONDBLCLK ? TRUE : 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_XBUTTONUP:
      forwardInput(window, message, wParam, lParam);
      // The flags name the buttons still down. With left and right pressed, letting go of left
      // leaves MK_RBUTTON set and the capture stays; letting go of right then ends it. A capture
      // that has moved to another window is left alone.
      if ((wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2)) == 0 &&
          GetCapture() == window) {
        ReleaseCapture();
      }
      return message == WM_XBUTTONUP ? TRUE : 0;
    case WM_MOUSEMOVE:
      forwardInput(window, message, wParam, lParam);
      return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      // The wheel's point is on the screen; the page takes it in the window.
      POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // The coordinates are read as signed, as a monitor left of the main one has negative ones.
      // With the client area starting at 900,450, the screen point 1000,500 becomes 100,50.
      ScreenToClient(window, &point);
      forwardInput(window, message, wParam, MAKELPARAM(point.x, point.y));
      return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // The program is asked first. A key it handles ends here, so a handled system key does not
      // reach the default procedure either.
      if (acceleratorHandled(*view, message, wParam, lParam)) return 0;
      forwardInput(window, message, wParam, lParam);
      // The system keys keep their system meaning (Alt+F4 closes the top-level window).
      if (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) break;
      return 0;
    case WM_CHAR:
      forwardInput(window, message, wParam, lParam);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Finds the module that contains this code, which may be a DLL rather than the program. The class
// is registered and the window created with the same handle; the reference count is left alone, so
// asking does not keep the module loaded.
HMODULE viewModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&viewWindowProc), &module);
  return module;
}

// The window's rectangle in its parent: the bounds, which are in DIPs in the bounds mode that
// scales them by the rasterization scale (COREWEBVIEW2_BOUNDS_MODE_USE_RASTERIZATION_SCALE).
RECT windowRectOf(const viewState& view) {
  const double scale = view.boundsMode == 1 ? view.rasterizationScale : 1.0;
  // Adding a half before the cast cuts off the fraction rounds a positive value to the nearest
  // pixel: 103 at scale 1.25 is 128.75 and gives 129. Edges are scaled, not sizes, so views that
  // share an edge still meet.
  auto at = [scale](LONG value) { return static_cast<LONG>(value * scale + 0.5); };
  return {at(view.bounds.Left), at(view.bounds.Top), at(view.bounds.Right), at(view.bounds.Bottom)};
}

// Gives null when Windows refuses the window. The functions that use the handle later check for
// that.
HWND newViewWindow(viewState& view) {
  static std::once_flag registered;
  std::call_once(registered, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // Without this style the window would get no double-click messages, only a second button-down.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = viewWindowProc;
    wc.hInstance = viewModule();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = viewClassName;
    RegisterClassExW(&wc);
  });
  const RECT r = windowRectOf(view);
  const DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (view.visible ? WS_VISIBLE : 0);
  // Reversed bounds, such as left 50 and right 20, give a size of 0 instead of a negative one.
  HWND window = CreateWindowExW(
      0, viewClassName, L"", style, r.left, r.top, std::max<LONG>(0, r.right - r.left),
      std::max<LONG>(0, r.bottom - r.top), view.parent, nullptr, viewModule(), nullptr);
  // The pointer is not counted as an owner, so the state has to outlive the window or be detached
  // from it first, as destroyViewWindow does.
  if (window != nullptr)
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&view));
  return window;
}

}  // namespace

// Brings the window in line with the state's parent, bounds, scale and visibility, so it is to be
// called after any of them changes.
void placeViewWindow(viewState& view) {
  if (view.window == nullptr) return;
  // The parent is changed before the window is placed, because the position is relative to the
  // parent.
  if (view.parent != nullptr && GetParent(view.window) != view.parent) {
    SetParent(view.window, view.parent);
  }
  const RECT r = windowRectOf(view);
  SetWindowPos(view.window, nullptr, r.left, r.top, std::max<LONG>(0, r.right - r.left),
               std::max<LONG>(0, r.bottom - r.top),
               SWP_NOZORDER | SWP_NOACTIVATE | (view.visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void focusViewWindow(viewState& view) {
  // A hidden view does not take the focus.
  if (view.window != nullptr && view.visible) SetFocus(view.window);
}

// Only stores the frame and asks for a repaint. Frames that arrive before the next WM_PAINT
// replace one another and the last is drawn, though each is counted.
void showFrame(viewState& view, viewFrame frame) {
  view.frame = std::move(frame);
  ++view.framesShown;
  if (view.window != nullptr) InvalidateRect(view.window, nullptr, FALSE);
}

void destroyViewWindow(viewState& view) {
  // The handle is cleared before the window goes, so a second call does nothing.
  if (HWND window = std::exchange(view.window, nullptr)) {
    // DestroyWindow sends its messages before it returns; with the view detached they get the
    // default treatment and do not touch the state.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
}

// Finds closed views too, so their recorded values can still be read. The shared pointer keeps the
// state alive for the caller even if forgetViews runs meanwhile.
std::shared_ptr<viewState> viewAt(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= views.size()) return nullptr;
  return views[static_cast<std::size_t>(index)];
}

// For calls that need a live view: null also when the view is closed or has no webview object.
std::shared_ptr<viewState> openView(std::int32_t index) {
  auto view = viewAt(index);
  if (!view || view->closed || view->webview == nullptr) return nullptr;
  return view;
}

controllerObject* newView(com::ICoreWebView2Environment* environment, HWND parent) {
  // Copies the mask under the lock and lets go at once, so the lock is not held while the window
  // and objects are made.
  const std::uint32_t mask = [] {
    std::lock_guard guard(controlLock);
    return controls.offered;
  }();
  auto state = std::make_shared<viewState>();
  // The number of views so far is the new view's place, which holds only because the state is
  // appended below.
  state->index = static_cast<std::int32_t>(views.size());
  state->parent = parent;
  state->environment = environment;
  // The state keeps this pointer beyond the call, so it needs a reference.
  addRefCom(environment);
  RECT client{};
  // A new view covers its parent's whole client area until other bounds are set.
  if (parent != nullptr && GetClientRect(parent, &client)) {
    state->bounds = {client.left, client.top, client.right, client.bottom};
  }
  state->window = newViewWindow(*state);
  views.push_back(state);
  auto* webview = new webviewObject(state, mask);
  auto* controller = new controllerObject(state, mask, webview);
  // Both objects share the state, which now points back at them; until this line openView answers
  // null for the view.
  state->webview = webview;
  state->controller = controller;
  // A window handle has only 32 significant bits, so a double carries it exactly.
  state->record(callKind::controllerCreated, userDataFolderOf(environment),
                static_cast<double>(reinterpret_cast<std::uintptr_t>(parent)));
  return controller;
}

void forgetViews() {
  // The windows go before the states, since each window points at its state. Afterwards indexes
  // start again at 0.
  for (auto& view : views) destroyViewWindow(*view);
  views.clear();
}

std::int32_t viewCount() {
  return static_cast<std::int32_t>(views.size());
}

// Answers every field as a double so that one call serves them all: flags as 1 or 0, handles and
// pointers as their number, and -1 for an unknown view.
double viewValue(std::int32_t index, viewField field) {
  auto view = viewAt(index);
  if (!view) return -1;
  switch (field) {
    case viewField::boundsLeft:
      return view->bounds.Left;
    case viewField::boundsTop:
      return view->bounds.Top;
    case viewField::boundsRight:
      return view->bounds.Right;
    case viewField::boundsBottom:
      return view->bounds.Bottom;
    case viewField::isVisible:
      return view->visible ? 1 : 0;
    case viewField::zoomFactor:
      return view->zoom;
    case viewField::parentWindow:
      return static_cast<double>(reinterpret_cast<std::uintptr_t>(view->parent));
    case viewField::defaultBackgroundColor: {
      std::uint32_t word = 0;
      // Takes the four colour bytes as they lie in memory, alpha first and so lowest: A 255, R 1,
      // G 2, B 3 reads as 0x030201FF.
      std::memcpy(&word, &view->background, sizeof(word));
      return word;
    }
    case viewField::boundsMode:
      return view->boundsMode;
    case viewField::rasterizationScale:
      return view->rasterizationScale;
    case viewField::shouldDetectMonitorScaleChanges:
      return view->detectMonitorScale ? 1 : 0;
    case viewField::allowExternalDrop:
      return view->allowExternalDrop ? 1 : 0;
    case viewField::containsFullScreenElement:
      return view->fullScreen ? 1 : 0;
    case viewField::closed:
      return view->closed ? 1 : 0;
    case viewField::isComposition:
      return view->composition ? 1 : 0;
    case viewField::rootVisualTarget:
      return static_cast<double>(reinterpret_cast<std::uintptr_t>(view->rootVisualTarget));
    case viewField::window:
      return static_cast<double>(reinterpret_cast<std::uintptr_t>(view->window));
    case viewField::framesShown:
      return view->framesShown;
  }
  // Reached for a number that is none of the listed fields.
  return -1;
}

// False means there is no such view and leaves out unchanged; an empty text still gives true. Any
// field other than source reads the user agent.
bool viewTextOf(std::int32_t index, viewText field, std::wstring& out) {
  auto view = viewAt(index);
  if (!view) return false;
  out = field == viewText::source ? view->source : view->userAgent;
  return true;
}

std::int64_t settingValue(std::int32_t index, setting which) {
  auto view = viewAt(index);
  const auto at = static_cast<std::size_t>(which);
  // The setting is checked as an array position, so a number past the end gives -1 instead of a
  // read outside the array.
  if (!view || at >= settingCount) return -1;
  return view->settings[at];
}

// 0 means that no handler is registered, -1 that the view or the kind of event does not exist.
std::int32_t handlerCount(std::int32_t index, eventKind kind) {
  auto view = viewAt(index);
  const auto at = static_cast<std::size_t>(kind);
  if (!view || at >= eventCount) return -1;
  return static_cast<std::int32_t>(view->handlers[at].size());
}

}  // namespace harness::webview2
