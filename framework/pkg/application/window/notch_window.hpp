#pragma once

// The notch window: on other platforms a window that grows out of the screen's notch. Windows has
// no notch, so the handle makes no window and does nothing; callers written for every platform
// keep working.

#include <chrono>
#include <memory>

#include "framework/pkg/application/window/webview_window_options.hpp"

namespace fenro::application {

struct NotchWindowOptions {
  int Width = 0;
  int Height = 0;
  bool Animated = false;
  std::chrono::nanoseconds AnimationSpeed{0};
  std::shared_ptr<application::Screen> Screen;
  WebviewWindowOptions WindowOptions;
};

class NotchWindow {
 public:
  NotchWindow& Show() { return *this; }
  NotchWindow& Hide() { return *this; }
  // Never visible: there is no window.
  [[nodiscard]] bool Visibility() const { return false; }
  void Close() {}
};

}  // namespace fenro::application
