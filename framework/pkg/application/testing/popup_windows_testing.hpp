#pragma once

// Driving a popup menu of this process as a user would: find it on screen, press keys into the
// modal loop that reads its owner's queue.

#include <gtest/gtest.h>
#include <windows.h>

#include <initializer_list>
#include <string>

#include "framework/internal/testsupport/eventually.hpp"

namespace fenro::application::testing {

// The visible popup menu window of this process, none while no popup shows.
inline HWND shownPopup() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND window, LPARAM out) -> BOOL {
        wchar_t name[16]{};
        GetClassNameW(window, name, 16);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (std::wstring(name) == L"#32768" && IsWindowVisible(window) &&
            pid == GetCurrentProcessId()) {
          *reinterpret_cast<HWND*>(out) = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Waits until a popup is on screen, then presses the keys through the owner's queue, which the
// popup's loop reads; fails, ending the loop, when the popup does not close on them.
inline void pressInPopup(HWND owner, std::initializer_list<WPARAM> keys) {
  using internal::testsupport::eventually;
  ASSERT_TRUE(eventually([] { return shownPopup() != nullptr; }));
  for (WPARAM key : keys) {
    PostMessageW(owner, WM_KEYDOWN, key, 0);
    PostMessageW(owner, WM_KEYUP, key, 0xC0000000);
  }
  if (!eventually([] { return shownPopup() == nullptr; })) {
    // Ends the popup's loop, so that the test fails rather than hangs.
    PostMessageW(owner, WM_CANCELMODE, 0, 0);
    FAIL() << "the popup did not close on its keys";
  }
}

}  // namespace fenro::application::testing
