#pragma once

// The update helper's work once it has accepted the job: wait for the parent to end, back the
// executable up, move the staged one into its place, launch it, and roll back to the backup when
// anything fails, so that a runnable executable is left at the target path.

#include <chrono>
#include <cstdint>
#include <string>

#include "framework/pkg/updater/helper_system.hpp"

namespace fenro::updater {

// The system's "access denied", which the swap waits out and the restart reports.
inline constexpr std::uint32_t accessDenied = 5;

// The helper's exit statuses.
inline constexpr int helperSwapped = 0;
inline constexpr int helperMissingPaths = 2;
inline constexpr int helperNotSignalled = 3;
inline constexpr int helperTargetUnavailable = 10;
inline constexpr int helperNewUnavailable = 11;
inline constexpr int helperBackupFailed = 12;
inline constexpr int helperReplaceFailed = 13;
inline constexpr int helperReplaceAndRestoreFailed = 14;
inline constexpr int helperLaunchNewFailed = 15;
inline constexpr int helperLaunchAndRestoreFailed = 16;
inline constexpr int helperParentStillRunning = 17;

// The six variables through which the parent hands the job over.
inline constexpr const char* helperModeVariable = "FENRO_UPDATER_HELPER";
inline constexpr const char* helperTargetVariable = "FENRO_UPDATER_HELPER_TARGET";
inline constexpr const char* helperNewVariable = "FENRO_UPDATER_HELPER_NEW";
inline constexpr const char* helperPIDVariable = "FENRO_UPDATER_HELPER_PID";
inline constexpr const char* helperLogVariable = "FENRO_UPDATER_HELPER_LOG";
inline constexpr const char* helperReadyVariable = "FENRO_UPDATER_HELPER_READY";

inline constexpr std::chrono::seconds parentExitTimeout{30};
inline constexpr int replaceAttempts = 20;

// Runs the swap and answers the helper's exit status. `logPath` empty: a log of the helper's own
// process id in the temporary folder.
[[nodiscard]] int runHelperSwap(helperSystem& system, const std::string& target,
                                const std::string& newPath, std::int64_t parentPID,
                                const std::string& logPath);

// Waits until the process is gone; fails with "pid %d still alive after %s" past the timeout.
[[nodiscard]] Result<> waitForPID(helperSystem& system, std::int64_t pid,
                                  std::chrono::nanoseconds timeout);

// A duration as the helper's messages write it: "30s", "1m30s", "1.5s", "250ms".
[[nodiscard]] std::string durationText(std::chrono::nanoseconds duration);

}  // namespace fenro::updater
