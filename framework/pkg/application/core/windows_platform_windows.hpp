#pragma once

// The Windows platform: every system part of the application, made on this system.

#include <memory>

#include "framework/pkg/application/core/platform.hpp"
#include "framework/pkg/application/tray/system_tray_windows.hpp"

namespace fenro::application {

// A new Windows platform object.
[[nodiscard]] std::shared_ptr<platform> windowsPlatform();
// The same with the trays' shell calls given (tests record them, or stand in where Wine has none).
[[nodiscard]] std::shared_ptr<platform> windowsPlatform(trayShell shell);
// Installs the Windows platform; the program's entry calls it before New.
void installWindowsPlatform();

}  // namespace fenro::application
