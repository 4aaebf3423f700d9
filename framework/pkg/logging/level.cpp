/*
 * Names a level by testing the bounds upwards and adding the signed distance from the named level
 * below.
 */
#include "framework/pkg/logging/level.hpp"

#include <fmt/format.h>

namespace fenro::logging {

std::string ToString(Level level) {
  const auto named = [](const char* base, long long offset) {
    return offset == 0 ? std::string(base) : fmt::format("{}{:+d}", base, offset);
  };
  // Widened so that the distance of an extreme level cannot overflow.
  const long long l = static_cast<int>(level);
  // Levels under Debug also end here: -6 gives "DEBUG-2", while -1 gives "DEBUG+3".
  if (level < Level::Info) return named("DEBUG", l - static_cast<int>(Level::Debug));
  if (level < Level::Warn) return named("INFO", l - static_cast<int>(Level::Info));
  if (level < Level::Error) return named("WARN", l - static_cast<int>(Level::Warn));
  // No upper bound: 108 gives "ERROR+100".
  return named("ERROR", l - static_cast<int>(Level::Error));
}

}  // namespace fenro::logging
