#pragma once

// Typed wrappers for windows, messages, menus, monitors, DWM and GDI. Each calls its procedure
// through the lazily bound table with the last error cleared; a null handle or a zero BOOL is a
// failure carrying the thread's last-error code. Handles come back in their owners.

#include <windows.h>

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
[[nodiscard]] bool IsWindowVisible(HWND window);
// Null when there is none.
[[nodiscard]] HWND GetWindow(HWND window, UINT relation);
[[nodiscard]] HWND GetForegroundWindow();
// False when the system refused to change the foreground.
bool SetForegroundWindow(HWND window);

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

// Geometry.
// Fails for a window that no longer exists, as a late resize of a destroyed window asks.
[[nodiscard]] Result<RECT> GetClientRect(HWND window);
[[nodiscard]] Result<RECT> GetWindowRect(HWND window);
[[nodiscard]] WINDOWINFO getWindowInfo(HWND window);
[[nodiscard]] MONITORINFO GetMonitorInfoForWindow(HWND window);
[[nodiscard]] HMONITOR MonitorFromPoint(POINT point, DWORD flags);
[[nodiscard]] HMONITOR MonitorFromWindow(HWND window, DWORD flags);
[[nodiscard]] Result<> SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width,
                                    int height, UINT flags);
// Moves the window to the middle of its monitor's work area.
[[nodiscard]] Result<> CenterWindow(HWND window);
[[nodiscard]] Result<POINT> ScreenToClient(HWND window, POINT point);
[[nodiscard]] POINT ClientToScreen(HWND window, POINT point);

// Window behaviour.
void FlashWindow(HWND window, bool enabled);
[[nodiscard]] Result<> DisableCloseButton(HWND window);
[[nodiscard]] Result<> EnableCloseButton(HWND window);
// Exclusion from capture falls back to blanking on systems before build 19041.
[[nodiscard]] Result<> SetWindowDisplayAffinity(HWND window, std::uint32_t affinity);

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

// DWM.
[[nodiscard]] Result<> ExtendFrameIntoClientAreaWithMargins(HWND window, int left, int right,
                                                            int top, int bottom);
[[nodiscard]] Result<> ExtendFrameIntoClientArea(HWND window, bool extend);
[[nodiscard]] Result<> DwmSetWindowAttribute(HWND window, DWORD attribute, const void* value,
                                             DWORD size);
[[nodiscard]] Result<> DwmGetWindowAttribute(HWND window, DWORD attribute, void* value, DWORD size);

// GDI.
[[nodiscard]] COLORREF rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
[[nodiscard]] Result<UniqueBrush> CreateSolidBrush(COLORREF colour);
[[nodiscard]] Result<UniqueMemoryDC> CreateCompatibleDC(HDC dc);
[[nodiscard]] Result<UniqueWindowDC> GetDC(HWND window);
// The object selected before; the owner of `object` must outlive its selection.
[[nodiscard]] HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
[[nodiscard]] int GetDeviceCaps(HDC dc, int index);

}  // namespace fenro::w32
