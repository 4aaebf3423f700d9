#pragma once

// The screen a native window is on, for parts that have only its handle (the tray).

#include <windows.h>

#include <memory>

#include "framework/pkg/application/screens/screen.hpp"

namespace fenro::application {

// The laid-out screen of the monitor nearest to `window`; "screen not found for window" when the
// layout has no such monitor (it changed since the last refresh).
[[nodiscard]] Result<std::shared_ptr<Screen>> getScreenForWindow(const ScreenManager& screens,
                                                                 HWND window);

}  // namespace fenro::application
