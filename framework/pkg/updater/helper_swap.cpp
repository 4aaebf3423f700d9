#include "framework/pkg/updater/helper_swap.hpp"

#include "framework/pkg/updater/helper_log.hpp"
#include "framework/pkg/updater/helper_paths.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::updater {
namespace {

constexpr std::chrono::milliseconds replacePause{500};
constexpr std::chrono::milliseconds parentPollInterval{100};
// The system's "cannot move the file to a different disk drive".
constexpr std::uint32_t notSameDevice = 17;
constexpr std::uint32_t sharingViolation = 32;

// No program launched from the helper may become a helper again.
void clearHelperEnv(helperSystem& system) {
  for (const char* name : {helperModeVariable, helperTargetVariable, helperNewVariable,
                           helperPIDVariable, helperLogVariable, helperReadyVariable}) {
    system.unsetEnvironmentValue(name);
  }
}

// The target is always a file on Windows (the running executable, or the regular file an image
// variable names), so the backup is a file copy; a folder is refused rather than half copied.
Result<> copyAny(helperSystem& system, const std::string& from, const std::string& to) {
  Result<fileFacts> facts = system.examine(from);
  if (!facts) return std::unexpected(facts.error());
  if (facts->folder)
    return std::unexpected(errs::Errorf("{} is a folder, not an executable", from));
  return system.copyFile(from, to);
}

// Asides left by earlier updates whose executable was still running when it was moved away.
void sweepRenameAsides(helperSystem& system, const std::string& target) {
  for (const std::string& aside : system.matching(target + ".old.*")) {
    (void)system.removeAll(aside);
  }
}

bool failedWith(const Error& failure, std::uint32_t code) {
  const w32::SystemError* found = w32::AsSystemError(failure);
  return found != nullptr && found->Code() == code;
}

// A target that runs, or that another process holds open, can be renamed but not replaced.
bool targetInUse(const Error& failure) {
  return failedWith(failure, accessDenied) || failedWith(failure, sharingViolation);
}

// Puts `from` at `to` in one rename that replaces the file there, so `to` never goes missing and
// never holds part of a file. From another volume the file is first copied beside `to` and
// flushed, and the copy is renamed over `to`. Answers the path the new file was moved from (the
// copy, or `from` itself; empty when the copy failed) beside the result, so that a caller can move
// the target aside and try the rename again.
struct placement {
  std::string source;
  Result<> moved;
};
placement renameOrCopy(helperSystem& system, const std::string& from, const std::string& to) {
  Result<> moved = system.rename(from, to);
  if (moved || !failedWith(moved.error(), notSameDevice)) return {from, std::move(moved)};
  const std::string copy = to + ".new";
  if (Result<> copied = system.copyFile(from, copy); !copied) {
    return {"",
            std::unexpected(errs::Wrapf(copied.error(), "cross-volume copy {} -> {}", from, to))};
  }
  return {copy, system.rename(copy, to)};
}

// Once the new file is in place: the staged file when it was copied in, and the asides.
void afterPlacing(helperSystem& system, const std::string& target, const std::string& newPath,
                  const std::string& source) {
  if (source != newPath) (void)system.removeAll(newPath);
  sweepRenameAsides(system, target);
}

// A running executable cannot be replaced on Windows, but it can be renamed: it is moved aside
// and removed once it no longer runs (by a later update's sweep at the latest). Only then is the
// target's name free for a moment, between the two renames.
Result<> replaceTarget(helperSystem& system, const std::string& target,
                       const std::string& newPath) {
  placement placed = renameOrCopy(system, newPath, target);
  if (placed.moved) {
    afterPlacing(system, target, newPath, placed.source);
    return {};
  }
  const auto dropCopy = [&] {
    if (!placed.source.empty() && placed.source != newPath) (void)system.removeAll(placed.source);
  };
  if (placed.source.empty() || !targetInUse(placed.moved.error())) {
    dropCopy();
    return placed.moved;
  }
  const std::string aside = fmt::format("{}.old.{}", target, system.unixNanos());
  if (Result<> moved = system.rename(target, aside); !moved) {
    dropCopy();
    return std::unexpected(errs::Wrapf(moved.error(), "rename-aside {} -> {}", target, aside));
  }
  if (Result<> moved = system.rename(placed.source, target); !moved) {
    (void)system.rename(aside, target);
    dropCopy();
    return moved;
  }
  (void)system.removeAll(aside);
  afterPlacing(system, target, newPath, placed.source);
  return {};
}

// The backup replaces the broken target in one rename: the target path is never empty.
Result<> restoreFromBackup(helperSystem& system, const std::string& backup,
                           const std::string& target) {
  if (Result<> moved = system.rename(backup, target); !moved) {
    return std::unexpected(errs::Wrapf(moved.error(), "restore"));
  }
  return system.launch(target);
}

void removeBackup(helperSystem& system, helperLog& log, const std::string& backup) {
  if (Result<> removed = system.removeAll(backup); !removed) {
    log.logf("backup cleanup: {} (non-fatal)", removed.error().Text());
  }
}

std::string withFraction(std::int64_t whole, std::int64_t fraction, int digits) {
  std::string text = std::to_string(whole);
  if (fraction == 0) return text;
  std::string decimals = fmt::format("{:0{}}", fraction, digits);
  decimals.erase(decimals.find_last_not_of('0') + 1);
  return text + "." + decimals;
}

}  // namespace

std::string durationText(std::chrono::nanoseconds duration) {
  std::int64_t ns = duration.count();
  if (ns == 0) return "0s";
  const std::string sign = ns < 0 ? "-" : "";
  if (ns < 0) ns = -ns;
  if (ns < 1'000) return sign + std::to_string(ns) + "ns";
  if (ns < 1'000'000) return sign + withFraction(ns / 1'000, ns % 1'000, 3) + "µs";
  if (ns < 1'000'000'000) return sign + withFraction(ns / 1'000'000, ns % 1'000'000, 6) + "ms";
  const std::int64_t seconds = ns / 1'000'000'000;
  std::string text = sign;
  if (seconds >= 3600) text += std::to_string(seconds / 3600) + "h";
  if (seconds >= 60) text += std::to_string(seconds / 60 % 60) + "m";
  return text + withFraction(seconds % 60, ns % 1'000'000'000, 9) + "s";
}

Result<> waitForPID(helperSystem& system, std::int64_t pid, std::chrono::nanoseconds timeout) {
  const auto deadline = system.now() + timeout;
  while (system.now() < deadline) {
    if (pid <= 0 || !system.processAlive(pid)) return {};
    system.sleep(parentPollInterval);
  }
  return std::unexpected(errs::Errorf("pid {} still alive after {}", pid, durationText(timeout)));
}

int runHelperSwap(helperSystem& system, const std::string& target, const std::string& newPath,
                  std::int64_t parentPID, const std::string& logPath) {
  const std::string path =
      logPath.empty()
          ? joinPath(system.tempFolder(), fmt::format("fenro-update-{}.log", system.processId()))
          : logPath;
  helperLog log(system, path);
  auto finish = [&log](int status) {
    log.Close();
    return status;
  };
  auto relaunchOriginal = [&]() -> Result<> {
    Result<> launched = system.launch(target);
    if (!launched) log.logf("relaunch original failed: {}", launched.error().Text());
    return launched;
  };

  log.logf("helper start: target={} new={} pid={}", target, newPath, parentPID);
  if (Result<fileFacts> facts = system.examine(target); !facts) {
    log.logf("stat target failed: {}", facts.error().Text());
    return finish(helperTargetUnavailable);
  }
  if (Result<fileFacts> facts = system.examine(newPath); !facts) {
    log.logf("stat new failed: {}", facts.error().Text());
    return finish(helperNewUnavailable);
  }

  if (parentPID > 0) {
    if (Result<> waited = waitForPID(system, parentPID, parentExitTimeout); !waited) {
      log.logf("parent did not exit within timeout: {} — aborting swap", waited.error().Text());
      clearHelperEnv(system);
      if (relaunchOriginal()) log.line("relaunched original after parent-timeout abort");
      return finish(helperParentStillRunning);
    }
  }
  clearHelperEnv(system);

  const std::string backup = target + ".bak";
  (void)system.removeAll(backup);
  log.logf("backing up {} → {}", target, backup);
  if (Result<> copied = copyAny(system, target, backup); !copied) {
    log.logf("backup failed: {}", copied.error().Text());
    (void)relaunchOriginal();
    return finish(helperBackupFailed);
  }

  std::uint32_t mode = 0;
  if (Result<fileFacts> facts = system.examine(target)) mode = facts->mode;

  bool replaced = false;
  for (int attempt = 1; attempt <= replaceAttempts; ++attempt) {
    Result<> swapped = replaceTarget(system, target, newPath);
    if (swapped) {
      log.logf("swap succeeded on attempt {}", attempt);
      replaced = true;
      break;
    }
    log.logf("replace (attempt {}): {}", attempt, swapped.error().Text());
    system.sleep(replacePause);
  }

  if (!replaced) {
    log.line("all swap attempts exhausted — relaunching intact original");
    if (system.examine(target)) {
      Result<> launched = system.launch(target);
      if (launched) {
        removeBackup(system, log, backup);
        return finish(helperReplaceFailed);
      }
      log.logf("relaunch original failed: {} — restoring backup", launched.error().Text());
    }
    log.line("all swap attempts exhausted — restoring backup");
    if (Result<> restored = restoreFromBackup(system, backup, target); !restored) {
      log.logf("restore failed: {}", restored.error().Text());
      return finish(helperReplaceAndRestoreFailed);
    }
    return finish(helperReplaceFailed);
  }

  if (mode != 0) {
    if (Result<> set = system.setMode(target, mode & 0777); !set) {
      log.logf("chmod restored mode: {} (non-fatal)", set.error().Text());
    }
  }

  if (Result<> launched = system.launch(target); !launched) {
    log.logf("launch new failed: {} — restoring backup", launched.error().Text());
    if (Result<> restored = restoreFromBackup(system, backup, target); !restored) {
      log.logf("restore failed: {}", restored.error().Text());
      return finish(helperLaunchAndRestoreFailed);
    }
    return finish(helperLaunchNewFailed);
  }

  removeBackup(system, log, backup);
  const std::string staging = parentFolder(newPath);
  if (baseName(staging).starts_with("fenro-update-")) {
    if (Result<> removed = system.removeAll(staging); !removed) {
      log.logf("staging cleanup: {} (non-fatal)", removed.error().Text());
    }
  }
  log.line("helper done");
  return finish(helperSwapped);
}

}  // namespace fenro::updater
