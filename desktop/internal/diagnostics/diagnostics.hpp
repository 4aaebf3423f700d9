#pragma once

// Every run of the client writes its own log file in the profile's "logs" folder:
//   koravel-<UTC start, 20261214T131344.123456789Z>-<pid>.log    the current file
//   ....log.1                                                     the one older generation
//   ....panic.log                                                 the crash file, empty unless
//                                                                 the run crashed
// Two loggers share the file: the client's (Info and above) and the framework's (Warn and above,
// each line marked "component":"fenro"). A file rotates before it would pass 2 MiB; the folder
// keeps the newest five runs and any older run whose process still runs.
//
//   Result<Logs> logs = diagnostics::Open(profileDir);
//   if (!logs) { /* report on stderr and run without log files */ }
//   if (Result<> r = logs->CaptureCrashes(); !r) logs->Logger.Warn(...);
//   logs->Started(version, automatic);
//   ... run ...
//   logs->Close();

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/internal/diagnostics/file_system.hpp"
#include "framework/pkg/logging/logger.hpp"

namespace koravel::diagnostics {

inline constexpr std::size_t kLogLimit = 2097152;
inline constexpr std::size_t kKeptGroups = 5;
inline constexpr std::string_view kLogsFolder = "logs";
inline constexpr std::string_view kFilePrefix = "koravel-";

// What a write fails with when there is no open file: after Close, or while a file lost to a
// failed rotation cannot be opened again (the text says why).
[[nodiscard]] const Error& ErrClosed();

// The file behind both loggers: each write, a rotation included, happens whole under one lock, so
// records never interleave. A file lost to a failed close or create is opened again by the next
// write, and a line that the disk cut short is ended before the next write, so that the next
// record starts a line of its own.
class rotatingFile {
 public:
  rotatingFile(FileSystem& files, std::unique_ptr<File> file, std::string path,
               std::size_t limit = kLogLimit);

  WriteResult Write(std::string_view bytes);
  [[nodiscard]] Result<> Close();

 private:
  [[nodiscard]] Result<> rotate();
  [[nodiscard]] Result<> reopen();
  [[nodiscard]] Result<> endTornLine();

  std::mutex mu_;
  FileSystem& files_;
  std::unique_ptr<File> file_;  // none after Close, or after a rotation step failed
  const std::string path_;
  std::size_t size_ = 0;
  const std::size_t limit_;
  bool closed_ = false;  // by Close: nothing opens the file again
  bool torn_ = false;    // the file ends in part of a line the disk cut short
};

// Where Open takes the time, the process id and other processes' state from; tests set their own.
struct Environment {
  FileSystem* files = nullptr;
  std::function<std::chrono::system_clock::time_point()> now;
  std::uint32_t pid = 0;
  std::function<bool(std::uint32_t)> running;
};

// The real disk, clock and process.
[[nodiscard]] Environment systemEnvironment();

class Logs;
[[nodiscard]] Result<Logs> Open(std::string_view profileDir,
                                const Environment& env = systemEnvironment());

class Logs {
 public:
  fenro::logging::Logger Logger;
  fenro::logging::Logger FrameworkLogger;

  // Creates the crash file and makes it the process's crash output: standard error, and the
  // report of a crash (an escaped exception, an abort, a fault). The process's plain log
  // (logging::Print) goes to Logger from then on, so a run that does not crash leaves the crash
  // file empty.
  [[nodiscard]] Result<> CaptureCrashes();
  // The run's first record.
  void Started(std::string_view version, bool automatic);
  // Later records are dropped.
  void Close();

  [[nodiscard]] const std::string& logPath() const { return logPath_; }
  [[nodiscard]] const std::string& crashPath() const { return crashPath_; }

 private:
  friend Result<Logs> Open(std::string_view profileDir, const Environment& env);
  Logs() = default;

  std::shared_ptr<rotatingFile> writer_;
  std::string logPath_;
  std::string crashPath_;
  std::uint32_t pid_ = 0;
};

// "koravel-" + the UTC time with nanoseconds + "-" + the process id.
[[nodiscard]] std::string baseName(std::chrono::system_clock::time_point start, std::uint32_t pid);

// The process id of a group key ("koravel-<time>-<pid>"), or none when the key is not one this
// client makes.
[[nodiscard]] std::optional<std::uint32_t> groupProcess(std::string_view key);

// Removes the files of runs older than the newest five whose process has ended. The group of
// `currentKey` is never touched.
void prune(FileSystem& files, const std::string& dir, std::string_view currentKey,
           const std::function<bool(std::uint32_t)>& running);

// Whether the process still runs; one that cannot be asked about counts as running.
[[nodiscard]] bool processRunning(std::uint32_t pid);
[[nodiscard]] std::uint32_t currentProcessId();

// Opens `path` exclusively and makes it standard error (the C runtime's stream and, on Windows,
// the process's standard error handle).
[[nodiscard]] Result<> redirectCrashOutput(const std::string& path);

// Writes the report of a crash to standard error before the process ends: an exception that
// escapes every handler (its text, and for a panic where it was raised), and a fault the process
// does not survive (installFaultReport).
void installCrashReport();

// The platform's half of installCrashReport: an abort, and on Windows an exception no handler
// takes (an access violation, say); on the host the signals of those faults.
void installFaultReport();

// Whether this report is the first of the run: a crash reported once does not report again on its
// way out (the terminate report ends in an abort).
[[nodiscard]] bool claimCrashReport();

}  // namespace koravel::diagnostics
