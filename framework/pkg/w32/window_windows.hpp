#pragma once

// Typed wrappers for windows, messages, menus, monitors, DWM and GDI. Each calls its procedure
// through the lazily bound table with the last error cleared; a null handle or a zero BOOL is a
// failure carrying the thread's last-error code. Handles come back in their owners.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/w32/geometry.hpp"
#include "framework/pkg/w32/handles_windows.hpp"

namespace fenro::w32 {

[[nodiscard]] RECT fromRECT(const ::RECT& rect);
[[nodiscard]] ::RECT toRECT(const RECT& rect);

// Classes and windows.
[[nodiscard]] Result<ATOM> RegisterClassEx(const WNDCLASSEXW& windowClass);
[[nodiscard]] Result<UniqueWindow> CreateWindowEx(DWORD exStyle, std::string_view className,
                                                  std::string_view windowName, DWORD style, int x,
                                                  int y, int width, int height, HWND parent,
                                                  HMENU menu, HINSTANCE module, void* param);
[[nodiscard]] LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Whether the window was visible before.
bool ShowWindow(HWND window, int command);
[[nodiscard]] Result<> UpdateWindow(HWND window);
[[nodiscard]] Result<> SetWindowText(HWND window, std::string_view text);
[[nodiscard]] HWND FindWindowW(std::string_view className, std::string_view windowName);
// FindWindowW cannot see message-only windows; this looks among them.
[[nodiscard]] HWND FindMessageOnlyWindow(std::string_view className, std::string_view windowName);
// The creating thread's id and the owning process's id; 0 and 0 for no window.
[[nodiscard]] std::pair<DWORD, DWORD> GetWindowThreadProcessId(HWND window);
// True when the window was disabled before.
bool EnableWindow(HWND window, bool enable);
[[nodiscard]] bool IsWindowEnabled(HWND window);
[[nodiscard]] bool IsZoomed(HWND window);
[[nodiscard]] Result<> BringWindowToTop(HWND window);
[[nodiscard]] bool IsWindowVisible(HWND window);
// Null when there is none.
[[nodiscard]] HWND GetWindow(HWND window, UINT relation);
[[nodiscard]] HWND GetForegroundWindow();
// False when the system refused to change the foreground.
bool SetForegroundWindow(HWND window);

// Styles and the window's data slots (GWL_STYLE, GWL_EXSTYLE, GWLP_HWNDPARENT ...).
[[nodiscard]] LONG_PTR GetWindowLongPtr(HWND window, int index);
// The value before, which may be 0; fails for a window that is not there or a bad index.
[[nodiscard]] Result<LONG_PTR> SetWindowLongPtr(HWND window, int index, LONG_PTR value);
// The same for the window's class, which all windows of the class share.
[[nodiscard]] Result<ULONG_PTR> setClassLongPtr(HWND window, int index, LONG_PTR value);

// The executable's own module when `name` is empty.
[[nodiscard]] HMODULE GetModuleHandle(std::string_view name);
[[nodiscard]] HMODULE GetApplicationHandle();

// Messages.
[[nodiscard]] Result<> PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// False when the message is WM_QUIT.
[[nodiscard]] Result<bool> GetMessage(MSG& message, HWND window, UINT first, UINT last);
bool TranslateMessage(const MSG& message);
LRESULT DispatchMessage(const MSG& message);
void PostQuitMessage(int exitCode);
[[nodiscard]] Result<UINT> RegisterWindowMessage(std::string_view name);
// Waits until one of the handles is signalled or input of the kinds in `wakeMask` arrives;
// WAIT_OBJECT_0 + i for handle i, WAIT_OBJECT_0 + handles.size() for input, WAIT_TIMEOUT, or
// WAIT_IO_COMPLETION with MWMO_ALERTABLE. WAIT_FAILED is the error.
[[nodiscard]] Result<DWORD> MsgWaitForMultipleObjectsEx(std::span<const HANDLE> handles,
                                                        DWORD timeoutMs, DWORD wakeMask,
                                                        DWORD flags);
// A timer that posts WM_TIMER with `id` to the window (this thread's) every `elapse`; setting the
// same id again restarts it. The id back; with no window the system chooses it.
[[nodiscard]] Result<UINT_PTR> SetTimer(HWND window, UINT_PTR id, std::chrono::milliseconds elapse);
[[nodiscard]] Result<> KillTimer(HWND window, UINT_PTR id);

// Geometry.
// Fails for a window that no longer exists, as a late resize of a destroyed window asks.
[[nodiscard]] Result<RECT> GetClientRect(HWND window);
[[nodiscard]] Result<RECT> GetWindowRect(HWND window);
[[nodiscard]] WINDOWINFO getWindowInfo(HWND window);
[[nodiscard]] MONITORINFO GetMonitorInfoForWindow(HWND window);
[[nodiscard]] Result<MONITORINFO> GetMonitorInfo(HMONITOR monitor);
[[nodiscard]] HMONITOR MonitorFromPoint(POINT point, DWORD flags);
[[nodiscard]] HMONITOR MonitorFromWindow(HWND window, DWORD flags);
[[nodiscard]] Result<> SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width,
                                    int height, UINT flags);
// Moves the window to the middle of its monitor's work area.
[[nodiscard]] Result<> CenterWindow(HWND window);
[[nodiscard]] Result<POINT> ScreenToClient(HWND window, POINT point);
[[nodiscard]] POINT ClientToScreen(HWND window, POINT point);
// The normal (restored) position and the show state, kept across fullscreen and maximising.
[[nodiscard]] Result<WINDOWPLACEMENT> GetWindowPlacement(HWND window);
[[nodiscard]] Result<> SetWindowPlacement(HWND window, const WINDOWPLACEMENT& placement);

// Painting. A null rectangle stands for the whole client area.
[[nodiscard]] Result<> InvalidateRect(HWND window, const RECT* rect, bool erase);
[[nodiscard]] Result<> RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);

// Window behaviour.
void FlashWindow(HWND window, bool enabled);
[[nodiscard]] Result<> DisableCloseButton(HWND window);
[[nodiscard]] Result<> EnableCloseButton(HWND window);
// Exclusion from capture falls back to blanking on systems before build 19041.
[[nodiscard]] Result<> SetWindowDisplayAffinity(HWND window, std::uint32_t affinity);
// The composition attributes (19: the accent policy) of systems before the backdrop types. Only
// some systems have the procedure: callers ask first.
[[nodiscard]] bool HasSetWindowCompositionAttributeFunc();
[[nodiscard]] Result<> SetWindowCompositionAttribute(HWND window,
                                                     WINDOWCOMPOSITIONATTRIBDATA& data);
// Gives the window class the background brush of the colour; the class owns the brush from then
// on, and the brush it had before is deleted when it was a brush object.
[[nodiscard]] Result<> SetBackgroundColour(HWND window, std::uint8_t red, std::uint8_t green,
                                           std::uint8_t blue);

// Layered windows (WS_EX_LAYERED): a constant alpha or colour key for the whole window, or its
// pixels and per-pixel alpha from a device context. A null point or size keeps what the window has.
[[nodiscard]] Result<> SetLayeredWindowAttributes(HWND window, COLORREF key, BYTE alpha,
                                                  DWORD flags);
[[nodiscard]] Result<> UpdateLayeredWindow(HWND window, HDC destination, const POINT* position,
                                           const SIZE* size, HDC source, const POINT* sourcePoint,
                                           COLORREF key, const BLENDFUNCTION* blend, DWORD flags);

// Input. The buffer must hold exactly 256 bytes.
[[nodiscard]] bool GetKeyboardState(std::span<BYTE> keyState);
// Low byte the virtual key, high byte the shift state.
[[nodiscard]] std::int16_t VkKeyScan(char16_t unit);
[[nodiscard]] int GetSystemMetrics(int index);
// A system-wide hot key that posts WM_HOTKEY with `id` to the window, which must be this thread's;
// fails with the system's error when another window holds the combination.
[[nodiscard]] Result<> RegisterHotKey(HWND window, int id, UINT modifiers, UINT virtualKey);
[[nodiscard]] Result<> UnregisterHotKey(HWND window, int id);

// Menus.
[[nodiscard]] Result<UniqueMenu> CreateMenu();
[[nodiscard]] Result<UniqueMenu> NewPopupMenu();
// A menu attached to a window is destroyed with it: detach it (null) before its owner destroys it.
[[nodiscard]] Result<> SetMenu(HWND window, HMENU menu);
// The window's menu bar; null when it has none.
[[nodiscard]] HMENU GetMenu(HWND window);
// The window's system menu, owned by the window; null when it has none. `revert` gives back the
// default one.
[[nodiscard]] HMENU GetSystemMenu(HWND window, bool revert);
[[nodiscard]] Result<> DrawMenuBar(HWND window);
// Sets what the record's fMask names (MIM_BACKGROUND with a null brush gives back the default
// background); the record's size is set here.
[[nodiscard]] Result<> SetMenuInfo(HMENU menu, MENUINFO info);
// Shows the popup menu at the screen point until the user chooses or dismisses it; the chosen
// command id, 0 when none.
[[nodiscard]] UINT TrackPopupMenuCommand(HMENU menu, UINT flags, int x, int y, HWND owner,
                                         const RECT* rect = nullptr);

// DWM.
[[nodiscard]] Result<> ExtendFrameIntoClientAreaWithMargins(HWND window, int left, int right,
                                                            int top, int bottom);
[[nodiscard]] Result<> ExtendFrameIntoClientArea(HWND window, bool extend);
[[nodiscard]] Result<> DwmSetWindowAttribute(HWND window, DWORD attribute, const void* value,
                                             DWORD size);
[[nodiscard]] Result<> DwmGetWindowAttribute(HWND window, DWORD attribute, void* value, DWORD size);
// The attributes of one 4-byte value: colours, the backdrop type, flags as BOOL.
[[nodiscard]] Result<> DwmSetWindowAttributeDWORD(HWND window, DWORD attribute, DWORD value);
// What DWM makes of a message to a window with an extended frame (hit tests over its caption
// buttons): the result and whether DWM handled it.
[[nodiscard]] std::pair<LRESULT, bool> DwmDefWindowProc(HWND window, UINT message, WPARAM wParam,
                                                        LPARAM lParam);

// GDI.
[[nodiscard]] COLORREF rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
[[nodiscard]] Result<UniqueBrush> CreateSolidBrush(COLORREF colour);
[[nodiscard]] Result<UniqueMemoryDC> CreateCompatibleDC(HDC dc);
[[nodiscard]] Result<UniqueWindowDC> GetDC(HWND window);
// The whole window's device context, its frame included.
[[nodiscard]] Result<UniqueWindowDC> GetWindowDC(HWND window);
[[nodiscard]] Result<> FillRect(HDC dc, const RECT& rect, HBRUSH brush);
// The object selected before; the owner of `object` must outlive its selection.
[[nodiscard]] HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
[[nodiscard]] int GetDeviceCaps(HDC dc, int index);

}  // namespace fenro::w32
