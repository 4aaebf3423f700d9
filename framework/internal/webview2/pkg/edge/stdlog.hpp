#pragma once

// The layer's diagnostics: one plain line each, on the process's plain log (standard error until
// the program makes its logger the default; logging/plain_log.hpp).

#include <string_view>

namespace fenro::internal::webview2::edge {

void stdLog(std::string_view line);

}  // namespace fenro::internal::webview2::edge
