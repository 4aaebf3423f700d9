#pragma once

// The user's theme settings as the system keeps them: application and system dark mode and the
// accent colour.

#include <windows.h>

#include <cstdint>
#include <string>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::w32 {

// Whether applications are to use dark mode; false when the setting cannot be read.
[[nodiscard]] bool IsCurrentlyDarkMode();
// Whether the system (taskbar, notification area) is dark; false when it cannot be read.
[[nodiscard]] bool IsSystemCurrentlyDarkMode();

// The accent colour as "rgb(r,g,b)".
[[nodiscard]] Result<std::string> GetAccentColor();
// An accent value of the form 0xAABBGGRR as "rgb(r,g,b)".
[[nodiscard]] std::string accentColorText(std::uint32_t value);

}  // namespace fenro::w32
