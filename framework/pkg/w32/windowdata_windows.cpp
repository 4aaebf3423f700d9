/*
 * Forwards each call to its proc counterpart; the owner's pointer is kept as an integer of pointer
 * size in GWLP_USERDATA, so the casts there and back lose nothing.
 */
#include "framework/pkg/w32/windowdata_windows.hpp"

#include "framework/pkg/w32/procs_windows.hpp"

namespace fenro::w32 {

void SetWindowUserData(HWND window, void* data) {
  (void)procSetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
}

void* GetWindowUserData(HWND window) {
  return reinterpret_cast<void*>(procGetWindowLongPtrW(window, GWLP_USERDATA));
}

HICON LoadIcon(HINSTANCE module, const wchar_t* resource) {
  return procLoadIconW(module, resource);
}

HCURSOR LoadCursor(HINSTANCE module, const wchar_t* resource) {
  return procLoadCursorW(module, resource);
}

}  // namespace fenro::w32
