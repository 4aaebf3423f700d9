#pragma once

// The built-in "Software Update" page: one document with its style and controller inline, which
// follows the updater's events and sends the user's choices as bare page events.

#include <string>

#include "framework/pkg/updater/config.hpp"

namespace fenro::updater {

// The page for a built-in window: its HTML when it gives one, else the built-in page with its CSS
// (if any) in a style element before the first "</head>".
[[nodiscard]] std::string composeHTML(const BuiltinWindow* window);

}  // namespace fenro::updater
