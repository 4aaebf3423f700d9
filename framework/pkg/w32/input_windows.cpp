/*
 * Forwards focus, capture, cursor and key calls to the system through the procedures of
 * procs_windows.hpp. Where failure can be told from the return value, the thread's last error is
 * read straight after the call, before another call can replace it, and returned in a Result. The
 * other wrappers pass the system's answer through unchanged.
 */
#include "framework/pkg/w32/input_windows.hpp"

#include "framework/pkg/w32/procs_windows.hpp"

namespace fenro::w32 {

Result<HWND> SetFocus(HWND window) {
  HWND previous = procSetFocus(window);
  // Null is also the answer when no window had the focus.
  if (previous == nullptr) {
    if (auto err = LastErrorIfAny()) return std::unexpected(std::move(*err));
  }
  return previous;
}

HWND GetFocus() {
  return procGetFocus();
}

HWND SetCapture(HWND window) {
  return procSetCapture(window);
}

Result<> ReleaseCapture() {
  if (procReleaseCapture() == 0) return std::unexpected(LastError());
  return {};
}

HWND GetCapture() {
  return procGetCapture();
}

HCURSOR SetCursor(HCURSOR cursor) {
  return procSetCursor(cursor);
}

// The system fills its own ::POINT, which is then copied into this package's POINT with its X and
// Y fields.
Result<POINT> GetCursorPos() {
  ::POINT point{};
  if (procGetCursorPos(&point) == 0) return std::unexpected(LastError());
  return POINT{.X = point.x, .Y = point.y};
}

Result<HCURSOR> LoadCursorWithResourceID(HINSTANCE module, WORD id) {
  HCURSOR cursor = procLoadCursorW(module, MAKEINTRESOURCEW(id));
  if (cursor == nullptr) return std::unexpected(LastError());
  return cursor;
}

SHORT GetKeyState(int virtualKey) {
  return procGetKeyState(virtualKey);
}

void KeybdEvent(BYTE virtualKey, BYTE scanCode, DWORD flags, ULONG_PTR extraInfo) {
  prockeybd_event(virtualKey, scanCode, flags, extraInfo);
}

Result<> TrackMouseEvent(TRACKMOUSEEVENT& request) {
  // The system tells the record's version by its size, so the caller's value is overwritten.
  request.cbSize = sizeof(request);
  if (proc_TrackMouseEvent(&request) == 0) return std::unexpected(LastError());
  return {};
}

}  // namespace fenro::w32
