/*
 * Turns the program's strings, points, rectangles and spans into the forms Win32 takes, makes the
 * call, and turns the answer back into a Result, a plain value or an owning handle. Failure is
 * read from whatever the call uses to signal it: a zero BOOL, a null handle, a special value or an
 * HRESULT. Where zero can also be a proper answer, the last error decides, or the plain value is
 * handed on as it is. A few functions combine several calls, such as centring a window or changing
 * its class brush, and there the order of steps matters.
 */
#include "framework/pkg/w32/window_windows.hpp"

#include <optional>

#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "framework/pkg/w32/version.hpp"

namespace fenro::w32 {

namespace {

// The argument is evaluated before the body runs, so the last error is read right after the system
// call, before another call can overwrite it.
Result<> fromBOOL(BOOL ok) {
  if (ok == 0) return std::unexpected(LastError());
  return {};
}

// An empty text stands for "no text": the system takes null there, not an empty string.
const wchar_t* orNull(const std::wstring& text) {
  return text.empty() ? nullptr : text.c_str();
}

// For the calls whose 0 result can also be a value: a failure only when the last error says so.
template <class T>
Result<T> unlessLastError(T value) {
  // This relies on the last error being cleared before the call. A slot that held 0 gives 0 with
  // no error and is a success, while a bad window gives 0 with error 1400 and is a failure.
  if (value == T{}) {
    if (auto err = LastErrorIfAny()) return std::unexpected(std::move(*err));
  }
  return value;
}

// The optional gives the caller storage whose address can be passed on, and a null input stays
// distinct from the point 0,0.
std::optional<::POINT> toPOINT(const POINT* point) {
  if (point == nullptr) return std::nullopt;
  return ::POINT{.x = point->X, .y = point->Y};
}

// FALSE asks for the window's current system menu instead of resetting it. EnableMenuItem returns
// the item's earlier state and not a success flag, so its result does not go through fromBOOL.
Result<> enableClose(HWND window, UINT flags) {
  HMENU menu = procGetSystemMenu(window, FALSE);
  if (menu == nullptr) return std::unexpected(Error("window has no system menu"));
  procEnableMenuItem(menu, SC_CLOSE, flags);
  return {};
}

}  // namespace

RECT fromRECT(const ::RECT& rect) {
  return RECT{.Left = rect.left, .Top = rect.top, .Right = rect.right, .Bottom = rect.bottom};
}

::RECT toRECT(const RECT& rect) {
  return ::RECT{.left = rect.Left, .top = rect.Top, .right = rect.Right, .bottom = rect.Bottom};
}

// Zero is never a valid atom, so it can stand for failure.
Result<ATOM> RegisterClassEx(const WNDCLASSEXW& windowClass) {
  const ATOM atom = procRegisterClassExW(&windowClass);
  if (atom == 0) return std::unexpected(LastError());
  return atom;
}

// The system sends WM_NCCREATE and WM_CREATE to the window procedure before this returns. The
// procedure therefore runs before the caller holds the owner, and gets `param` through the
// creation record.
Result<UniqueWindow> CreateWindowEx(DWORD exStyle, std::string_view className,
                                    std::string_view windowName, DWORD style, int x, int y,
                                    int width, int height, HWND parent, HMENU menu,
                                    HINSTANCE module, void* param) {
  const std::wstring classText = MustStringToUTF16(className);
  const std::wstring nameText = MustStringToUTF16(windowName);
  HWND window = procCreateWindowExW(exStyle, classText.c_str(), nameText.c_str(), style, x, y,
                                    width, height, parent, menu, module, param);
  if (window == nullptr) return std::unexpected(LastError());
  return UniqueWindow(window);
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return procDefWindowProcW(window, message, wParam, lParam);
}

bool ShowWindow(HWND window, int command) {
  return procShowWindow(window, command) != 0;
}

// A pending WM_PAINT goes straight to the window procedure, so painting is done by the time this
// returns. Nothing is sent when no area is marked for repainting.
Result<> UpdateWindow(HWND window) {
  return fromBOOL(procUpdateWindow(window));
}

Result<> SetWindowText(HWND window, std::string_view text) {
  // The temporary text lives until the whole expression ends, so it outlasts both the call and the
  // reading of the last error.
  return fromBOOL(procSetWindowTextW(window, MustStringToUTF16(text).c_str()));
}

// An empty name becomes null and matches anything: a class with an empty title finds the first
// window of that class, whatever its title. No match and a failed search both give null.
HWND FindWindowW(std::string_view className, std::string_view windowName) {
  const std::wstring classText = MustStringToUTF16(className);
  const std::wstring nameText = MustStringToUTF16(windowName);
  return procFindWindowW(orNull(classText), orNull(nameText));
}

HWND FindMessageOnlyWindow(std::string_view className, std::string_view windowName) {
  const std::wstring classText = MustStringToUTF16(className);
  const std::wstring nameText = MustStringToUTF16(windowName);
  // The null second argument starts the search at the first message-only window.
  return procFindWindowExW(HWND_MESSAGE, nullptr, orNull(classText), orNull(nameText));
}

std::pair<DWORD, DWORD> GetWindowThreadProcessId(HWND window) {
  // Starts at 0 so that a call for a missing window leaves a defined value.
  DWORD process = 0;
  const DWORD thread = procGetWindowThreadProcessId(window, &process);
  return {thread, process};
}

bool EnableWindow(HWND window, bool enable) {
  return procEnableWindow(window, enable ? TRUE : FALSE) != 0;
}

bool IsWindowEnabled(HWND window) {
  return procIsWindowEnabled(window) != 0;
}

bool IsZoomed(HWND window) {
  return procIsZoomed(window) != 0;
}

Result<> BringWindowToTop(HWND window) {
  return fromBOOL(procBringWindowToTop(window));
}

// A 0 may be the stored value or a failure, and this does not tell them apart, unlike
// SetWindowLongPtr.
LONG_PTR GetWindowLongPtr(HWND window, int index) {
  return procGetWindowLongPtrW(window, index);
}

// Some frame styles are cached by the system and show only after a SetWindowPos with
// SWP_FRAMECHANGED.
Result<LONG_PTR> SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
  return unlessLastError(procSetWindowLongPtrW(window, index, value));
}

Result<ULONG_PTR> setClassLongPtr(HWND window, int index, LONG_PTR value) {
  return unlessLastError(procSetClassLongPtrW(window, index, value));
}

// The handle does not add a reference to the module, so the caller must not free it.
HMODULE GetModuleHandle(std::string_view name) {
  const std::wstring text = MustStringToUTF16(name);
  return procGetModuleHandleW(orNull(text));
}

HMODULE GetApplicationHandle() {
  return procGetModuleHandleW(nullptr);
}

// A window covered by others still counts as visible, but one with a hidden parent does not.
bool IsWindowVisible(HWND window) {
  return procIsWindowVisible(window) != 0;
}

HWND GetWindow(HWND window, UINT relation) {
  return procGetWindow(window, relation);
}

HWND GetForegroundWindow() {
  return procGetForegroundWindow();
}

bool SetForegroundWindow(HWND window) {
  return procSetForegroundWindow(window) != 0;
}

// Success means the message was queued, not that it was handled, so pointers in the parameters
// must stay valid after this returns.
Result<> PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return fromBOOL(procPostMessageW(window, message, wParam, lParam));
}

// Waits for the window procedure to finish. For a window of another thread, that thread must be
// handling messages or the caller blocks.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return procSendMessageW(window, message, wParam, lParam);
}

Result<bool> GetMessage(MSG& message, HWND window, UINT first, UINT last) {
  const BOOL result = procGetMessageW(&message, window, first, last);
  // The BOOL has three outcomes here. Since -1 is not zero, it must be caught before the test
  // below, or a failure would look like a message and a loop could spin on it.
  if (result == -1) return std::unexpected(LastError());
  return result != 0;
}

// Key presses make it post character messages to the queue, so a loop calls it before
// DispatchMessage.
bool TranslateMessage(const MSG& message) {
  return procTranslateMessage(&message) != 0;
}

LRESULT DispatchMessage(const MSG& message) {
  return procDispatchMessageW(&message);
}

// Makes a later GetMessage on this thread return false, which ends its loop.
void PostQuitMessage(int exitCode) {
  procPostQuitMessage(exitCode);
}

// Every program that registers the same name in a session gets the same number, so the name works
// as the shared key.
Result<UINT> RegisterWindowMessage(std::string_view name) {
  const UINT message = procRegisterWindowMessageW(MustStringToUTF16(name).c_str());
  if (message == 0) return std::unexpected(LastError());
  return message;
}

// At most 63 handles fit, one fewer than MAXIMUM_WAIT_OBJECTS, as input takes a place too. With an
// empty span the wait is for input alone and WAIT_OBJECT_0 means input.
Result<DWORD> MsgWaitForMultipleObjectsEx(std::span<const HANDLE> handles, DWORD timeoutMs,
                                          DWORD wakeMask, DWORD flags) {
  const DWORD woke = procMsgWaitForMultipleObjectsEx(static_cast<DWORD>(handles.size()),
                                                     handles.data(), timeoutMs, wakeMask, flags);
  if (woke == WAIT_FAILED) return std::unexpected(LastError());
  return woke;
}

Result<UINT_PTR> SetTimer(HWND window, UINT_PTR id, std::chrono::milliseconds elapse) {
  // The null callback makes the timer arrive as WM_TIMER. Without a window, the returned id is the
  // one to give to KillTimer.
  const UINT_PTR timer = procSetTimer(window, id, static_cast<UINT>(elapse.count()), nullptr);
  if (timer == 0) return std::unexpected(LastError());
  return timer;
}

// A WM_TIMER already in the queue is not removed and can still arrive afterwards.
Result<> KillTimer(HWND window, UINT_PTR id) {
  return fromBOOL(procKillTimer(window, id));
}

// The left and top are 0, so the right and bottom are the width and height.
Result<RECT> GetClientRect(HWND window) {
  ::RECT rect{};
  if (procGetClientRect(window, &rect) == 0) {
    // The handle is put in the message as a number, so a late call can be traced to its window.
    return std::unexpected(
        errs::Wrapf(LastError(), "GetClientRect({})", reinterpret_cast<std::uintptr_t>(window)));
  }
  return fromRECT(rect);
}

Result<RECT> GetWindowRect(HWND window) {
  ::RECT rect{};
  if (procGetWindowRect(window, &rect) == 0) return std::unexpected(LastError());
  return fromRECT(rect);
}

WINDOWINFO getWindowInfo(HWND window) {
  WINDOWINFO info{};
  info.cbSize = sizeof(info);
  procGetWindowInfo(window, &info);
  return info;
}

MONITORINFO GetMonitorInfoForWindow(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  // The nearest monitor is used even when the window lies outside all of them, so a window dragged
  // off screen still gets one.
  HMONITOR monitor = procMonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  procGetMonitorInfoW(monitor, &info);
  return info;
}

Result<MONITORINFO> GetMonitorInfo(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (procGetMonitorInfoW(monitor, &info) == 0) return std::unexpected(LastError());
  return info;
}

// The flags decide what a point outside every monitor gives: null, the primary monitor or the
// nearest one.
HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  return procMonitorFromPoint(::POINT{.x = point.X, .y = point.Y}, flags);
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
  return procMonitorFromWindow(window, flags);
}

Result<> SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height,
                      UINT flags) {
  return fromBOOL(procSetWindowPos(window, insertAfter, x, y, width, height, flags));
}

Result<> CenterWindow(HWND window) {
  // The style read here chooses which rectangle is measured below.
  const WINDOWINFO info = getWindowInfo(window);
  const MONITORINFO monitor = GetMonitorInfoForWindow(window);
  // A popup is measured by its client area.
  auto bounds =
      (info.dwStyle & WS_POPUP) != 0 ? w32::GetClientRect(window) : w32::GetWindowRect(window);
  if (!bounds) return std::unexpected(std::move(bounds.error()));
  // The edges become a size: a left of 100 and a right of 900 give a width of 800.
  const int width = bounds->Right - bounds->Left;
  const int height = bounds->Bottom - bounds->Top;
  // The work area leaves out the taskbar, so the window is centred in the space that remains.
  const POINT at = centredPosition(fromRECT(monitor.rcWork), width, height);
  // SWP_NOSIZE makes the system ignore the width and height. The null second argument means
  // HWND_TOP, so the window also moves to the top of its z-order. The name is qualified because
  // HWND is a global type and would bring in the system's function of the same parameters.
  return w32::SetWindowPos(window, nullptr, at.X, at.Y, width, height, SWP_NOSIZE);
}

// The system converts the point in place, so it works on a local copy.
Result<POINT> ScreenToClient(HWND window, POINT point) {
  ::POINT p{.x = point.X, .y = point.Y};
  if (procScreenToClient(window, &p) == 0) return std::unexpected(LastError());
  return POINT{.X = p.x, .Y = p.y};
}

POINT ClientToScreen(HWND window, POINT point) {
  ::POINT p{.x = point.X, .y = point.Y};
  procClientToScreen(window, &p);
  return POINT{.X = p.x, .Y = p.y};
}

// The positions can be in workspace coordinates, which differ from screen coordinates when a
// taskbar is at the top or left. Give them back to SetWindowPlacement rather than to SetWindowPos.
Result<WINDOWPLACEMENT> GetWindowPlacement(HWND window) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (procGetWindowPlacement(window, &placement) == 0) return std::unexpected(LastError());
  return placement;
}

Result<> SetWindowPlacement(HWND window, const WINDOWPLACEMENT& placement) {
  // The system refuses a record whose length is not its own size.
  WINDOWPLACEMENT record = placement;
  record.length = sizeof(record);
  return fromBOOL(procSetWindowPlacement(window, &record));
}

// Marks the area and returns; WM_PAINT comes later through the message loop. The converted
// rectangle is kept in a local so that its address holds during the call.
Result<> InvalidateRect(HWND window, const RECT* rect, bool erase) {
  const std::optional<::RECT> area = rect != nullptr ? std::optional(toRECT(*rect)) : std::nullopt;
  return fromBOOL(procInvalidateRect(window, area ? &*area : nullptr, erase ? TRUE : FALSE));
}

// When a region is given, the system uses it and ignores the rectangle.
Result<> RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags) {
  const std::optional<::RECT> area = rect != nullptr ? std::optional(toRECT(*rect)) : std::nullopt;
  return fromBOOL(procRedrawWindow(window, area ? &*area : nullptr, region, flags));
}

void FlashWindow(HWND window, bool enabled) {
  // The count and timeout stay 0, and a timeout of 0 means the cursor's blink rate.
  FLASHWINFO info{};
  info.cbSize = sizeof(info);
  info.hwnd = window;
  // Until the window comes to the front; 0 stops the flashing.
  info.dwFlags = enabled ? (FLASHW_ALL | FLASHW_TIMERNOFG) : FLASHW_STOP;
  // The result is the window's earlier state and not a success flag, so it is dropped.
  procFlashWindowEx(&info);
}

Result<> DisableCloseButton(HWND window) {
  // MF_BYCOMMAND makes SC_CLOSE be read as a command id rather than a position in the menu.
  return enableClose(window, MF_BYCOMMAND | MF_DISABLED | MF_GRAYED);
}

Result<> EnableCloseButton(HWND window) {
  return enableClose(window, MF_BYCOMMAND | MF_ENABLED);
}

// The request is adjusted to the running system first: 17 is passed on as 1 on build 19040 and as
// 17 on build 19041.
Result<> SetWindowDisplayAffinity(HWND window, std::uint32_t affinity) {
  return fromBOOL(
      procSetWindowDisplayAffinity(window, displayAffinityFor(affinity, WindowsVersion())));
}

bool HasSetWindowCompositionAttributeFunc() {
  return procSetWindowCompositionAttribute.Exists();
}

Result<> SetWindowCompositionAttribute(HWND window, WINDOWCOMPOSITIONATTRIBDATA& data) {
  return fromBOOL(procSetWindowCompositionAttribute(window, &data));
}

Result<> SetBackgroundColour(HWND window, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  auto brush = w32::CreateSolidBrush(rgb(red, green, blue));
  if (!brush) return std::unexpected(std::move(brush.error()));
  // The brush stays with its local owner until the class has accepted it, so a failure here
  // deletes it. The release comes after the check, since the class then uses the brush and it must
  // outlive this call.
  auto previous =
      setClassLongPtr(window, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush->get()));
  if (!previous) return std::unexpected(std::move(previous.error()));
  (void)brush->release();
  // A colour index (COLOR_WINDOW + 1 and the like) is no object; deleting a stock brush does no
  // harm. Without this every call would leave one brush behind.
  auto* old = reinterpret_cast<HGDIOBJ>(*previous);
  if (old != nullptr && procGetObjectType(old) == OBJ_BRUSH) procDeleteObject(old);
  return {};
}

// The flags choose what applies: LWA_COLORKEY uses the key and LWA_ALPHA uses the alpha.
Result<> SetLayeredWindowAttributes(HWND window, COLORREF key, BYTE alpha, DWORD flags) {
  return fromBOOL(procSetLayeredWindowAttributes(window, key, alpha, flags));
}

Result<> UpdateLayeredWindow(HWND window, HDC destination, const POINT* position, const SIZE* size,
                             HDC source, const POINT* sourcePoint, COLORREF key,
                             const BLENDFUNCTION* blend, DWORD flags) {
  // Each optional argument is copied to a local and passed by address only when the caller gave
  // it. A null must reach the system as null, since a zeroed point would move the window to 0,0.
  std::optional<::POINT> at = toPOINT(position);
  std::optional<::POINT> from = toPOINT(sourcePoint);
  ::SIZE extent = size != nullptr ? *size : ::SIZE{};
  ::BLENDFUNCTION blending = blend != nullptr ? *blend : ::BLENDFUNCTION{};
  return fromBOOL(procUpdateLayeredWindow(
      window, destination, at ? &*at : nullptr, size != nullptr ? &extent : nullptr, source,
      from ? &*from : nullptr, key, blend != nullptr ? &blending : nullptr, flags));
}

bool GetKeyboardState(std::span<BYTE> keyState) {
  // The system writes 256 bytes and is told no length, so a shorter buffer would be overrun.
  if (keyState.size() != 256) {
    panics::Panic("keyState slice must have a size of 256 bytes");
  }
  return procGetKeyboardState(keyState.data()) != 0;
}

// The procedure is looked up first and a missing one panics. On a US layout 'A' gives 0x0141: key
// 0x41 with Shift. A character that no key produces gives -1, with both bytes set.
std::int16_t VkKeyScan(char16_t unit) {
  auto proc = procVkKeyScanW.Find();
  if (!proc) panics::Panic(proc.error());
  return (*proc)(static_cast<WCHAR>(unit));
}

Result<> RegisterHotKey(HWND window, int id, UINT modifiers, UINT virtualKey) {
  return fromBOOL(procRegisterHotKey(window, id, modifiers, virtualKey));
}

// Takes the same window and id that RegisterHotKey was given.
Result<> UnregisterHotKey(HWND window, int id) {
  return fromBOOL(procUnregisterHotKey(window, id));
}

// A 0 can be a real value or an unknown index, and the system sets no last error to tell them
// apart.
int GetSystemMetrics(int index) {
  return procGetSystemMetrics(index);
}

Result<UniqueMenu> CreateMenu() {
  HMENU menu = procCreateMenu();
  if (menu == nullptr) return std::unexpected(LastError());
  return UniqueMenu(menu);
}

Result<UniqueMenu> NewPopupMenu() {
  HMENU menu = procCreatePopupMenu();
  if (menu == nullptr) return std::unexpected(LastError());
  return UniqueMenu(menu);
}

// The menu that was attached before is not destroyed, so whoever owns it must still do that.
Result<> SetMenu(HWND window, HMENU menu) {
  return fromBOOL(procSetMenu(window, menu));
}

HMENU GetMenu(HWND window) {
  return procGetMenu(window);
}

HMENU GetSystemMenu(HWND window, bool revert) {
  // With `revert` true the system restores the default menu and returns null, so call again with
  // false to get the new handle.
  return procGetSystemMenu(window, revert ? TRUE : FALSE);
}

// Needed after the items of a shown menu bar change, as the bar is not redrawn by itself.
Result<> DrawMenuBar(HWND window) {
  return fromBOOL(procDrawMenuBar(window));
}

Result<> SetMenuInfo(HMENU menu, MENUINFO info) {
  // The record is a copy, so setting its size leaves the caller's one as it was.
  info.cbSize = sizeof(info);
  return fromBOOL(procSetMenuInfo(menu, &info));
}

// The owner should be the foreground window, or a click outside the menu may not close it. A
// dismissed menu and a failed call both give 0.
UINT TrackPopupMenuCommand(HMENU menu, UINT flags, int x, int y, HWND owner, const RECT* rect) {
  const std::optional<::RECT> area = rect != nullptr ? std::optional(toRECT(*rect)) : std::nullopt;
  // With TPM_RETURNCMD the result is the command rather than a success flag.
  const BOOL command =
      procTrackPopupMenu(menu, flags | TPM_RETURNCMD, x, y, 0, owner, area ? &*area : nullptr);
  return static_cast<UINT>(command);
}

Result<> ExtendFrameIntoClientAreaWithMargins(HWND window, int left, int right, int top,
                                              int bottom) {
  const MARGINS margins{
      .cxLeftWidth = left, .cxRightWidth = right, .cyTopHeight = top, .cyBottomHeight = bottom};
  const HRESULT result = procDwmExtendFrameIntoClientArea(window, &margins);
  if (result == S_OK) return {};
  // The HRESULT itself says what went wrong; the last error would often be 0 here.
  return std::unexpected(errs::Wrapf(NewSystemError(static_cast<std::uint32_t>(result)),
                                     "DwmExtendFrameIntoClientArea failed"));
}

Result<> ExtendFrameIntoClientArea(HWND window, bool extend) {
  // One pixel on each side extends the frame, and 0 on each side takes the extension back.
  const int margin = extend ? 1 : 0;
  return ExtendFrameIntoClientAreaWithMargins(window, margin, margin, margin, margin);
}

// The size must be that of the attribute's own type, since the value is passed untyped.
Result<> DwmSetWindowAttribute(HWND window, DWORD attribute, const void* value, DWORD size) {
  const HRESULT result = procDwmSetWindowAttribute(window, attribute, value, size);
  if (result != S_OK) return std::unexpected(NewSystemError(static_cast<std::uint32_t>(result)));
  return {};
}

Result<> DwmGetWindowAttribute(HWND window, DWORD attribute, void* value, DWORD size) {
  const HRESULT result = procDwmGetWindowAttribute(window, attribute, value, size);
  if (result != S_OK) return std::unexpected(NewSystemError(static_cast<std::uint32_t>(result)));
  return {};
}

Result<> DwmSetWindowAttributeDWORD(HWND window, DWORD attribute, DWORD value) {
  return w32::DwmSetWindowAttribute(window, attribute, &value, sizeof(value));
}

// A result of 0 can be a real answer, so the flag tells the caller whether to return it or go on
// handling the message.
std::pair<LRESULT, bool> DwmDefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  const BOOL handled = procDwmDefWindowProc(window, message, wParam, lParam, &result);
  return {result, handled != 0};
}

COLORREF rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // Red is the lowest byte, the reverse of the usual hex notation: 0x12, 0x34, 0x56 gives
  // 0x563412. Each byte is widened before its shift.
  return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) |
         (static_cast<COLORREF>(blue) << 16);
}

Result<UniqueBrush> CreateSolidBrush(COLORREF colour) {
  HBRUSH brush = procCreateSolidBrush(colour);
  if (brush == nullptr) return std::unexpected(LastError());
  return UniqueBrush(brush);
}

// A null context gives one that matches the screen. It starts with a bitmap of a single pixel, so
// a bitmap must be selected before drawing.
Result<UniqueMemoryDC> CreateCompatibleDC(HDC dc) {
  HDC created = procCreateCompatibleDC(dc);
  if (created == nullptr) return std::unexpected(LastError());
  return UniqueMemoryDC(created);
}

Result<UniqueWindowDC> GetDC(HWND window) {
  HDC dc = procGetDC(window);
  if (dc == nullptr) return std::unexpected(LastError());
  // The owner keeps the window as well, because releasing a window's context needs both handles.
  return UniqueWindowDC(window, dc);
}

Result<UniqueWindowDC> GetWindowDC(HWND window) {
  HDC dc = procGetWindowDC(window);
  if (dc == nullptr) return std::unexpected(LastError());
  return UniqueWindowDC(window, dc);
}

// The right and bottom edges are left out: a rectangle from 0 to 10 fills columns 0 to 9.
Result<> FillRect(HDC dc, const RECT& rect, HBRUSH brush) {
  const ::RECT area = toRECT(rect);
  if (procFillRect(dc, &area, brush) == 0) return std::unexpected(LastError());
  return {};
}

// Callers select the returned object back before deleting theirs, as GDI objects must not be
// deleted while selected. A null result panics, so there is always something to restore.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  HGDIOBJ previous = procSelectObject(dc, object);
  if (previous == nullptr) panics::Panic("SelectObject failed");
  return previous;
}

int GetDeviceCaps(HDC dc, int index) {
  return procGetDeviceCaps(dc, index);
}

}  // namespace fenro::w32
