#pragma once

// What a window sends up to the application through its host: its common events and its page's
// messages. The application's dispatchers take them from their queues.

#include <string>

#include "framework/pkg/application/window/window.hpp"

namespace fenro::application {

struct windowEvent {
  unsigned WindowID = 0;
  unsigned EventID = 0;
};

struct windowMessage {
  unsigned windowId = 0;
  std::string message;
  OriginInfo originInfo;
  bool childFrame = false;  // sent by a frame other than the top-level document
};

}  // namespace fenro::application
