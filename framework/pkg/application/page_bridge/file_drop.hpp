#pragma once

// A page's file drop as the page bridge hands it to the application's queue.

#include <optional>
#include <string>
#include <vector>

#include "framework/pkg/application/window/window.hpp"

namespace fenro::application {

struct dragAndDropMessage {
  unsigned windowId = 0;
  std::vector<std::string> filenames;
  int X = 0;
  int Y = 0;
  // None when the page sent no details of the element under the drop.
  std::optional<DropTargetDetails> DropTarget;
};

}  // namespace fenro::application
