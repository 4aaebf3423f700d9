#pragma once

// The application as the self-updater's host reaches it: the custom events the updater emits and
// hears, the window manager that opens its window, quitting and the application's log.

#include <initializer_list>
#include <string_view>

#include "framework/pkg/logging/logger.hpp"

namespace fenro::application {

class EventManager;
class WindowManager;

class updaterApplication {
 public:
  virtual ~updaterApplication() = default;
  [[nodiscard]] virtual EventManager& events() = 0;
  [[nodiscard]] virtual WindowManager& windows() = 0;
  // The application's quit sequence; nothing before it runs.
  virtual void quit() = 0;
  virtual void debug(std::string_view message, std::initializer_list<logging::Attr> attrs) = 0;
};

}  // namespace fenro::application
