#pragma once

// What a window carries beside its messages: the pointer its owner keeps in it, and the shared
// icons and cursors of its class.

#include <windows.h>

namespace fenro::w32 {

// The owner's pointer in the window's user-data slot; null until one is set. A window procedure
// finds its owner through it.
void SetWindowUserData(HWND window, void* data);
[[nodiscard]] void* GetWindowUserData(HWND window);

// A shared icon or cursor resource, of `module` or (null) of the system. Shared resources are never
// destroyed, so no owner comes back; null when there is none.
[[nodiscard]] HICON LoadIcon(HINSTANCE module, const wchar_t* resource);
[[nodiscard]] HCURSOR LoadCursor(HINSTANCE module, const wchar_t* resource);

}  // namespace fenro::w32
