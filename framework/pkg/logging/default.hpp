#pragma once

// The process-wide logger, for the lines that belong to the process rather than to a logger handed
// to some part of it. Until the program sets its own, its lines go to standard error as text; a
// program sets it at start, so that they land in its log.

#include "framework/pkg/logging/logger.hpp"

namespace fenro::logging {

[[nodiscard]] Logger Default();
void SetDefault(Logger logger);

}  // namespace fenro::logging
