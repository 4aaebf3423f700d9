#pragma once

// The process's plain log: lines from code that is handed no logger (the WebView2 layer's
// diagnostics, for one). Until a program makes its logger the default, a line goes to standard
// error behind the local date and time; from then on it is an Info record of that logger, so that
// it lands in the program's log file and not in what standard error has become (the crash file).
//
//   logging::SetDefault(logs.Logger);
//   logging::Print("[WebView2] Environment created successfully");

#include <optional>
#include <string_view>

#include "framework/pkg/logging/logger.hpp"

namespace fenro::logging {

// None: standard error again.
void SetDefault(std::optional<Logger> logger);

// One line, without its line feed.
void Print(std::string_view line);

// The default as a logger, for code that starts with it and may be handed another: the program's
// logger once set, else one that writes text lines to standard error.
[[nodiscard]] Logger Default();

}  // namespace fenro::logging
