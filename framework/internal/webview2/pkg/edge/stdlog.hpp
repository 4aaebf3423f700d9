#pragma once

// The process's standard log: one line to standard error, prefixed with the local date and time.

#include <string_view>

namespace fenro::internal::webview2::edge {

void stdLog(std::string_view line);

}  // namespace fenro::internal::webview2::edge
