#pragma once

// The platform part of open: start a program and wait for it on a thread of its own.

#include "framework/internal/browser/browser.hpp"

namespace fenro::internal::browser {

// Starts `command` without a shell; a started process is waited for on a background thread,
// which then calls command.exited (when set).
[[nodiscard]] Result<void> startAndForget(Command command);

}  // namespace fenro::internal::browser
