#pragma once

// The Windows platform: every system part of the application, made on this system.

#include <memory>

#include "framework/pkg/application/platform.hpp"

namespace fenro::application {

// A new Windows platform object.
[[nodiscard]] std::shared_ptr<platform> windowsPlatform();
// Installs the Windows platform; the program's entry calls it before New.
void installWindowsPlatform();

}  // namespace fenro::application
