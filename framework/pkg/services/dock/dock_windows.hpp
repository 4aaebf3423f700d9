#pragma once

// The Windows dock: the badge as an overlay icon on the current window's taskbar button. The
// taskbar comes from one maker, so that a test can record what the shell is given (Wine's taskbar
// list accepts every overlay and shows none).

#include <windows.h>

#include <functional>
#include <memory>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/services/dock/dock.hpp"

namespace fenro::services::dock {

// The taskbar as the dock uses it; released when destroyed.
class taskbarOverlay {
 public:
  virtual ~taskbarOverlay() = default;
  // Sets the overlay of the window's taskbar button, or clears it for a null icon. The icon stays
  // the caller's.
  virtual Result<> SetOverlayIcon(HWND window, HICON icon) = 0;
};

// Makes the taskbar; called by Startup on the thread the dock is then used on (the main thread).
using taskbarMaker = std::function<Result<std::unique_ptr<taskbarOverlay>>()>;

// The shell's taskbar list, with the COM set-up it needs on the calling thread.
[[nodiscard]] taskbarMaker systemTaskbar();

[[nodiscard]] std::unique_ptr<platformDock> newWindowsDock(BadgeOptions options,
                                                           taskbarMaker taskbar);

}  // namespace fenro::services::dock
