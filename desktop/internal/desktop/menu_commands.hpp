#pragma once

// Menu clicks become commands for the loop: a click handler only enqueues, so no framework task
// ever waits for the loop.

#include <utility>

#include "desktop/internal/desktop/desktop.hpp"
#include "framework/pkg/application/menu/menu.hpp"

namespace koravel::desktop {

// A click handler that enqueues `cmd` for `app`'s loop; `app` must outlive the menu.
[[nodiscard]] inline fenro::application::MenuItemCallback enqueueing(desktopApp& app, command cmd) {
  return [&app, cmd = std::move(cmd)](const fenro::application::Context&) { app.enqueue(cmd); };
}

}  // namespace koravel::desktop
