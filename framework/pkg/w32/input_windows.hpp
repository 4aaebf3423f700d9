#pragma once

// Keyboard focus, mouse capture, the cursor, key states and mouse-leave tracking. Like the window
// wrappers, each runs on the thread that owns the windows it names.

#include <windows.h>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/w32/geometry.hpp"

namespace fenro::w32 {

// The window that had the focus before (null when none had); fails for a window that is not
// there.
[[nodiscard]] Result<HWND> SetFocus(HWND window);
// This thread's focus window; null when none.
[[nodiscard]] HWND GetFocus();

// The window that held the mouse capture before; null when none did.
HWND SetCapture(HWND window);
[[nodiscard]] Result<> ReleaseCapture();
// This thread's capturing window; null when none.
[[nodiscard]] HWND GetCapture();

// The cursor shown before.
HCURSOR SetCursor(HCURSOR cursor);
// Screen coordinates.
[[nodiscard]] Result<POINT> GetCursorPos();
// A cursor resource by number (IDC_ARROW, IDC_HAND ...) of `module`, or of the system when null.
// Such cursors are shared and never destroyed.
[[nodiscard]] Result<HCURSOR> LoadCursorWithResourceID(HINSTANCE module, WORD id);

// The state of a virtual key as this thread's messages have seen it: the high bit set while it is
// down, the low bit for a toggled key.
[[nodiscard]] SHORT GetKeyState(int virtualKey);
// Synthesises one key stroke for the foreground window, as the keyboard would.
void KeybdEvent(BYTE virtualKey, BYTE scanCode, DWORD flags, ULONG_PTR extraInfo);

// Asks for WM_MOUSELEAVE (WM_NCMOUSELEAVE with TME_NONCLIENT) or hover messages; the record's
// size is set here. With TME_QUERY the record comes back filled with what is tracked.
[[nodiscard]] Result<> TrackMouseEvent(TRACKMOUSEEVENT& request);

}  // namespace fenro::w32
