#pragma once

// Severity of a log line. The scale leaves room between the named levels so that a caller can log
// a little above or below one of them (Info+2 is still shown by a handler that passes Info).

#include <string>

namespace fenro::logging {

enum class Level : int {
  Debug = -4,
  Info = 0,
  Warn = 4,
  Error = 8,
};

constexpr Level operator+(Level level, int offset) {
  return static_cast<Level>(static_cast<int>(level) + offset);
}
constexpr Level operator-(Level level, int offset) {
  return static_cast<Level>(static_cast<int>(level) - offset);
}

// "DEBUG", "INFO", "WARN", "ERROR"; a level between them is named after the nearest named level
// at or below it plus the distance ("INFO+2"), one below Debug after Debug ("DEBUG-2").
[[nodiscard]] std::string ToString(Level level);

}  // namespace fenro::logging
