#pragma once

// The files and processes the update helper touches, as one seam: Win32 in the program, an
// in-memory double in the tests, which fails any step on request.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::updater {

// What examining a path tells: whether it is a folder, and its permission bits (on Windows 0444
// for a read-only file, else 0666).
struct fileFacts {
  bool folder = false;
  std::uint32_t mode = 0;
};

// The helper's log file, open for writing.
class helperLogFile {
 public:
  virtual ~helperLogFile() = default;
  virtual void write(std::string_view text) = 0;
};

class helperSystem {
 public:
  virtual ~helperSystem() = default;

  // The process's environment: the value of `name`, empty when it is unset.
  [[nodiscard]] virtual std::string environmentValue(const std::string& name) = 0;
  // Removes `name` from the process's environment, which the programs it launches inherit.
  virtual void unsetEnvironmentValue(const std::string& name) = 0;

  [[nodiscard]] virtual Result<fileFacts> examine(const std::string& path) = 0;
  // Creates or truncates the file with owner-only access and writes `text`.
  [[nodiscard]] virtual Result<> writePrivateFile(const std::string& path,
                                                  std::string_view text) = 0;
  // Removes the path and everything under it; a missing path is no failure.
  [[nodiscard]] virtual Result<> removeAll(const std::string& path) = 0;
  // Moves `from` to `to`, replacing a file there; across volumes it fails with the system's
  // error 17.
  [[nodiscard]] virtual Result<> rename(const std::string& from, const std::string& to) = 0;
  // Copies a file with its mode, flushed to disk; a partial copy is removed.
  [[nodiscard]] virtual Result<> copyFile(const std::string& from, const std::string& to) = 0;
  [[nodiscard]] virtual Result<> setMode(const std::string& path, std::uint32_t mode) = 0;
  // The paths whose last element matches `pattern`'s ('*' for any run of characters) in its
  // folder; an unreadable folder gives none.
  [[nodiscard]] virtual std::vector<std::string> matching(const std::string& pattern) = 0;

  // Starts the program at `path` with no arguments and no standard streams, without waiting.
  [[nodiscard]] virtual Result<> launch(const std::string& path) = 0;
  [[nodiscard]] virtual bool processAlive(std::int64_t pid) = 0;
  [[nodiscard]] virtual std::int64_t processId() = 0;

  [[nodiscard]] virtual std::string tempFolder() = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<helperLogFile>> createLog(
      const std::string& path) = 0;
  virtual void writeStandardError(std::string_view text) = 0;

  [[nodiscard]] virtual std::chrono::steady_clock::time_point now() = 0;
  [[nodiscard]] virtual std::int64_t unixNanos() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// The running system's files and processes (Windows only: the helper swaps a Windows program).
[[nodiscard]] helperSystem& platformHelperSystem();

}  // namespace fenro::updater
