#pragma once

// The parent's half of the update helper protocol: start the program's own executable as the
// helper, wait until it says it has accepted the job, and quit so that it can swap the executable.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/updater/errors.hpp"
#include "framework/pkg/updater/host.hpp"

namespace fenro::updater {

// DETACHED_PROCESS, CREATE_NEW_PROCESS_GROUP, CREATE_BREAKAWAY_FROM_JOB and CREATE_NO_WINDOW.
inline constexpr std::uint32_t helperCreationFlags = 0x9000208;
inline constexpr std::uint32_t createBreakawayFromJob = 0x1000000;
// The job limits under which a process may leave its job (breakaway allowed, silent breakaway)
// or under which leaving it is what keeps the helper alive (kill on job close).
inline constexpr std::uint32_t jobBreakawayOk = 0x800;
inline constexpr std::uint32_t jobSilentBreakawayOk = 0x1000;
inline constexpr std::uint32_t jobKillOnJobClose = 0x2000;

inline constexpr std::chrono::seconds defaultHelperReadyTimeout{30};

// How the helper is started: its program (no arguments), its whole environment as NAME=value
// entries, its creation flags, and whether its window is hidden.
struct helperCommand {
  std::string path;
  std::vector<std::string> environment;
  std::uint32_t creationFlags = 0;
  bool hideWindow = false;
};

// A started helper. Letting go of it leaves the process running on its own.
class helperProcess {
 public:
  virtual ~helperProcess() = default;
  virtual void killAndWait() = 0;
};

// The parent's files and processes; Win32 in the program, a double in the tests.
class restartSystem {
 public:
  virtual ~restartSystem() = default;
  [[nodiscard]] virtual Result<std::string> executablePath() = 0;
  // Set variables only: none when unset.
  [[nodiscard]] virtual std::optional<std::string> environmentValue(const std::string& name) = 0;
  // The process's environment as NAME=value entries.
  [[nodiscard]] virtual std::vector<std::string> environment() = 0;
  [[nodiscard]] virtual bool isRegularFile(const std::string& path) = 0;
  [[nodiscard]] virtual std::string tempFolder() = 0;
  [[nodiscard]] virtual std::int64_t processId() = 0;
  [[nodiscard]] virtual std::int64_t unixNanos() = 0;
  // The limit flags of the job that holds this process; none when it is in no job or the query
  // fails.
  [[nodiscard]] virtual std::optional<std::uint32_t> jobLimitFlags() = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<helperProcess>> start(
      const helperCommand& command) = 0;
  // The file's bytes; none when it does not exist.
  [[nodiscard]] virtual Result<std::optional<std::string>> readFile(const std::string& path) = 0;
  virtual void removeFile(const std::string& path) = 0;
  [[nodiscard]] virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// The running system's.
[[nodiscard]] restartSystem& platformRestartSystem();

// The path of the running executable, or the image file that holds it when it runs from one
// (APPIMAGE, with APPDIR the folder it was unpacked into).
[[nodiscard]] Result<std::string> resolveTarget(restartSystem& system);
[[nodiscard]] Result<std::string> resolveTarget();

[[nodiscard]] helperCommand newHelperCommand(const std::string& path);
// Starts the helper; the breakaway flag is dropped in a job that neither allows breaking away
// nor kills its processes when it closes, so that the helper starts inside it.
[[nodiscard]] Result<std::unique_ptr<helperProcess>> startHelper(restartSystem& system,
                                                                 helperCommand command);
[[nodiscard]] Error wrapHelperSpawnError(const Error& err);
// Polls the readiness file until it says "ready" (success), "error: reason" (ErrHelperNotReady
// with the reason) or the timeout passes.
[[nodiscard]] Result<> waitForReady(restartSystem& system, const std::string& path,
                                    std::chrono::nanoseconds timeout);

// Hands the staged executable at `resolvedPath` to a helper and quits the application through the
// host once the helper has accepted it. `readyTimeout` not above 0: 30 s. Empty `resolvedPath`:
// ErrNothingToRestart. The updater's state is left as it is.
[[nodiscard]] Result<> restartThroughHelper(restartSystem& system, const std::string& resolvedPath,
                                            std::chrono::nanoseconds readyTimeout, Host& host);
[[nodiscard]] Result<> restartThroughHelper(const std::string& resolvedPath,
                                            std::chrono::nanoseconds readyTimeout, Host& host);

}  // namespace fenro::updater
