#pragma once

// The updater's window for one CheckAndInstall: which window, the six page events it listens
// for, and the sizes it takes by state.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/updater/config.hpp"
#include "framework/pkg/updater/host.hpp"
#include "framework/pkg/updater/states.hpp"

namespace fenro::updater {

inline constexpr const char* EventUserInstall = "fenro:updater:user:install";
inline constexpr const char* EventUserCancel = "fenro:updater:user:cancel";
inline constexpr const char* EventUserSkip = "fenro:updater:user:skip";
inline constexpr const char* EventUserRemind = "fenro:updater:user:remind";
inline constexpr const char* EventUserRestart = "fenro:updater:user:restart";
inline constexpr const char* EventWindowReady = "fenro:updater:window:ready";

enum class windowMode { builtin = 0, own = 1, none = 2 };

struct windowSession {
  windowMode mode = windowMode::none;
  std::shared_ptr<WindowHandle> handle;       // none without a window
  std::vector<std::function<void()>> cancel;  // removes the page-event listeners
  conc::Context ctx;                          // the context CheckAndInstall was given

  // Removes the listeners, then closes the window.
  void close();
};

// "Software Update", 348 by 161, no flags, no page.
[[nodiscard]] WindowOptions defaultBuiltinOptions();
// The defaults with what a BuiltinWindow sets (none: the defaults alone).
[[nodiscard]] WindowOptions composeWindowOptions(const BuiltinWindow* window);

struct windowSize {
  int width;
  int height;
};
// 520 by 540 while a release is shown or installed, 348 by 161 otherwise.
[[nodiscard]] windowSize sizeForState(const State& state);

}  // namespace fenro::updater
