/*
 * Hands the line as given to the process's plain log, adding nothing of its own.
 */
#include "framework/internal/webview2/pkg/edge/stdlog.hpp"

#include "framework/pkg/logging/plain_log.hpp"

namespace fenro::internal::webview2::edge {

void stdLog(std::string_view line) {
  logging::Print(line);
}

}  // namespace fenro::internal::webview2::edge
