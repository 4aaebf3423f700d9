#pragma once

// The update helper's log: each line goes to standard error and, when it could be created, to the
// log file, as "<local time in RFC 3339>: <message>".

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "framework/pkg/updater/helper_system.hpp"

namespace fenro::updater {

class helperLog {
 public:
  // Creates (or truncates) the file at `path`; without it the lines go to standard error alone.
  helperLog(helperSystem& system, const std::string& path);
  helperLog(const helperLog&) = delete;
  helperLog& operator=(const helperLog&) = delete;

  template <class... Args>
  void logf(fmt::format_string<Args...> format, Args&&... args) {
    line(fmt::format(format, std::forward<Args>(args)...));
  }
  void line(const std::string& message);
  void Close() { file_.reset(); }

 private:
  helperSystem& system_;
  std::unique_ptr<helperLogFile> file_;
};

// `local` (a broken-down local time) in RFC 3339 form with seconds and the zone's offset east of
// UTC, "Z" for none: "2026-12-16T19:02:03+01:00".
[[nodiscard]] std::string rfc3339(const std::tm& local, int offsetSeconds);

// The current local time in that form.
[[nodiscard]] std::string localTimestamp(std::chrono::system_clock::time_point when);

}  // namespace fenro::updater
