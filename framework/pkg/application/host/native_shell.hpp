#pragma once

// The Windows application's process-wide parts as a native window or tray reaches them: the
// hidden main-thread window whose class procedure hands each framework window's messages on, the
// taskbar's restart that shows the trays again, and the main thread itself. Windows only; the
// Windows application implements it and core hands it to the rooms it builds.
//
//   shell_.registerWindow(hwnd_, [this](HWND w, UINT m, WPARAM wp, LPARAM lp) {
//     return wndProc(w, m, wp, lp);
//   });

#include <windows.h>

#include <functional>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

class nativeShell {
 public:
  // A native window's own procedure, called for the messages the class procedure passes on.
  using windowProcedure = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
  struct systemTray {
    windowProcedure procedure;
    // Adds the tray's icon again after the taskbar has restarted.
    std::function<Result<>()> reshow;
  };

  virtual ~nativeShell() = default;

  // Native windows of the class; both on the main thread.
  virtual void registerWindow(HWND window, windowProcedure procedure) = 0;
  // With the last window gone the loop ends, unless the options keep the process running.
  virtual void unregisterWindow(HWND window) = 0;
  virtual void registerSystemTray(HWND window, systemTray tray) = 0;
  virtual void unregisterSystemTray(HWND window) = 0;

  // The window activated last, as the application's current window.
  virtual void setCurrentWindowID(unsigned id) = 0;
  [[nodiscard]] virtual bool isOnMainThread() = 0;
};

}  // namespace fenro::application
