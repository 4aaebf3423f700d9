/*
 * Drives runHelperSwap through a fake system whose files, clock and launches live in memory and
 * whose fault hook can refuse a call named by its text, such as "launch /app/Koravel.exe". One
 * test lists outcomes by status; others take a reference run's call list and repeat the run with
 * one call refused, or with the helper killed there. The rest look at a target in use, a staging
 * folder of another name, the wait for the parent and durationText. In the swap tests the target's
 * content, "old" or "new", tells which executable is in place.
 */
#include "framework/pkg/updater/helper_swap.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/pkg/updater/fake_helper_system.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::updater {
namespace {

using testing::fakeHelperSystem;

const std::string target = "/app/Koravel.exe";
// The folder's name starts with "fenro-update-", the prefix the swap needs before it removes a
// staging folder.
const std::string staging = "/app/fenro-update-x1";
const std::string staged = "/app/fenro-update-x1/Koravel.exe";
// Must equal target + ".bak", the name runHelperSwap builds, since the cases refuse calls by their
// exact text.
const std::string backup = "/app/Koravel.exe.bak";

// The old executable at the target, the new one staged beside it, the helper's variables set.
void installRelease(fakeHelperSystem& system) {
  // 0755 here and 0644 on the staged file differ, so that a later check can tell whether the
  // target's mode was carried over.
  system.files[target] = {.content = "old", .mode = 0755};
  system.files[staging] = {.mode = 0777, .folder = true};
  system.files[staged] = {.content = "new", .mode = 0644};
  // The swap must unset these six before it launches anything; the value itself plays no part.
  for (const char* name : {helperModeVariable, helperTargetVariable, helperNewVariable,
                           helperPIDVariable, helperLogVariable, helperReadyVariable}) {
    system.environment[name] = "set";
  }
}

// Compares whole messages, so a case's log line must match to the last character.
bool logHas(const fakeHelperSystem& system, const std::string& message) {
  const std::vector<std::string> messages = system.logMessages();
  return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// Answers "(missing)" for no file, a text that differs from "old" and "new", so an absent target
// fails the checks on content.
std::string contentAt(const fakeHelperSystem& system, const std::string& path) {
  auto found = system.files.find(path);
  return found == system.files.end() ? "(missing)" : found->second.content;
}

// Each outcome of the swap: the status, what is left at the target, what was launched (with what
// it held), and a line of the log that tells why.
TEST(HelperSwap, EndsInEachStatusWithARunnableExecutableWherePossible) {
  struct swapCase {
    const char* name;
    // Texts of the calls to refuse, each with an optional '#' marker that narrows when; read by
    // the fault function below.
    std::vector<std::string> failingCalls;
    bool parentStaysAlive;
    // Paths that begin with this lie on another volume, which takes the swap through a copy to
    // target + ".new".
    std::string otherVolume;
    int status;
    // Content, not path: it tells a kept or restored original from the new build.
    std::string targetHolds;
    std::vector<std::string> launched;  // contents, in order
    bool backupLeft;
    std::string logLine;
  };
  // A refusal of this text blocks the direct move on one volume; the cross-volume road renames
  // target + ".new" instead.
  const std::string renameIn = "rename " + staged + " " + target;
  const std::string restore = "rename " + backup + " " + target;
  const swapCase cases[] = {
      {"swapped", {}, false, "", 0, "new", {"new"}, false, "swap succeeded on attempt 1"},
      {"target gone before the swap",
       {"examine " + target},
       false,
       "",
       10,
       "old",
       {},
       false,
       "stat target failed: refused: examine /app/Koravel.exe"},
      {"staged file gone before the swap",
       {"examine " + staged},
       false,
       "",
       11,
       "old",
       {},
       false,
       "stat new failed: refused: examine /app/fenro-update-x1/Koravel.exe"},
      {"parent never ends",
       {},
       true,
       "",
       17,
       "old",
       {"old"},
       false,
       "parent did not exit within timeout: pid 77 still alive after 30s — aborting swap"},
      {"parent never ends and the original does not start",
       {"launch " + target},
       true,
       "",
       17,
       "old",
       {},
       false,
       "relaunch original failed: refused: launch /app/Koravel.exe"},
      {"backup refused",
       {"copy " + target + " " + backup},
       false,
       "",
       12,
       "old",
       {"old"},
       false,
       "backup failed: refused: copy /app/Koravel.exe /app/Koravel.exe.bak"},
      {"target in use and not movable aside",
       {renameIn + "#in-use", "rename " + target + " " + target + ".old.*"},
       false,
       "",
       13,
       "old",
       {"old"},
       false,
       "all swap attempts exhausted — relaunching intact original"},
      {"staged file never moves in",
       {renameIn},
       false,
       "",
       13,
       "old",
       {"old"},
       false,
       "all swap attempts exhausted — relaunching intact original"},
      {"staged file never moves in and the original starts only once restored",
       {renameIn, "launch " + target + "#once"},
       false,
       "",
       13,
       "old",
       {"old"},
       false,
       "all swap attempts exhausted — restoring backup"},
      {"staged file never moves in, the original does not start and the backup stays put",
       {renameIn, "launch " + target, restore},
       false,
       "",
       14,
       "old",
       {},
       true,
       "restore failed: restore: refused: rename /app/Koravel.exe.bak /app/Koravel.exe"},
      {"staged file on another drive cannot be copied",
       {"copy " + staged + " " + target + ".new"},
       false,
       "/app/fenro-update-x1/",
       13,
       "old",
       {"old"},
       false,
       "replace (attempt 20): cross-volume copy /app/fenro-update-x1/Koravel.exe -> "
       "/app/Koravel.exe: refused: copy /app/fenro-update-x1/Koravel.exe /app/Koravel.exe.new"},
      {"new executable does not start",
       {"launch " + target + "#new"},
       false,
       "",
       15,
       "old",
       {"old"},
       false,
       "launch new failed: refused: launch /app/Koravel.exe — restoring backup"},
      {"new executable does not start and the backup stays put",
       {"launch " + target + "#new", restore},
       false,
       "",
       16,
       "new",
       {},
       true,
       "restore failed: restore: refused: rename /app/Koravel.exe.bak /app/Koravel.exe"},
      {"staged file on another drive is copied",
       {},
       false,
       "/app/fenro-update-x1/",
       0,
       "new",
       {"new"},
       false,
       "swap succeeded on attempt 1"},
      {"backup not removable afterwards",
       {"remove " + backup + "#after"},
       false,
       "",
       0,
       "new",
       {"new"},
       true,
       "backup cleanup: refused: remove /app/Koravel.exe.bak (non-fatal)"},
  };
  for (const swapCase& c : cases) {
    SCOPED_TRACE(c.name);
    fakeHelperSystem system;
    installRelease(system);
    system.otherVolumePrefix = c.otherVolume;
    // A process that never ends lets waitForPID run to its 30 second deadline.
    if (c.parentStaysAlive) system.aliveUntil[77] = std::chrono::steady_clock::time_point::max();
    // "#new" and "#after": only while the target holds the new executable; "#in-use": as the
    // system refuses a file that runs; "#once": the first such call only; a trailing '*': any call
    // that begins so.
    system.fault = [&system, calls = c.failingCalls, once = true](const std::string& call) mutable {
      // The first entry that applies decides; one whose condition does not hold yields to the
      // next.
      for (const std::string& failing : calls) {
        // Splits "launch /app/Koravel.exe#new" into the call and "new"; without '#' the whole text
        // is the call.
        const std::size_t mark = failing.find('#');
        const std::string pattern = failing.substr(0, mark);
        const std::string marker = mark == std::string::npos ? "" : failing.substr(mark + 1);
        // The aside's name ends in the current nanoseconds, so its rename can be matched only by
        // its beginning.
        const bool matches = pattern.ends_with('*')
                                 ? call.starts_with(pattern.substr(0, pattern.size() - 1))
                                 : pattern == call;
        if (!matches) continue;
        if (marker == "once") {
          // exchange reads and clears the flag, kept in the lambda between calls: the first launch
          // is refused, the one after the restore goes through.
          if (!std::exchange(once, false)) continue;
          return std::optional<Error>(Error("refused: " + call));
        }
        if (marker == "in-use") {
          // Code 5 inside a wrapped error is what replaceTarget takes for a target in use, so it
          // goes on to the aside; the plain errors carry no code and end the attempt.
          return std::optional<Error>(errs::Wrapf(w32::NewSystemError(5), "refused: {}", call));
        }
        // Holds back "#new" and "#after" until the new file is in. The backup's removal is thus
        // allowed before the copy and refused at the end, and a launch is refused for the new
        // build but not for the restored original.
        if (!marker.empty() && contentAt(system, target) != "new") continue;
        return std::optional<Error>(Error("refused: " + call));
      }
      return std::optional<Error>();
    };
    const int status = runHelperSwap(system, target, staged, 77, "/tmp/helper.log");
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(contentAt(system, target), c.targetHolds);
    std::vector<std::string> launched;
    for (const testing::fakeLaunch& launch : system.launches) {
      EXPECT_EQ(launch.path, target);
      EXPECT_FALSE(launch.helperEnvironment) << "a launched program would be a helper again";
      launched.push_back(launch.content);
    }
    // Order counts too, and a refused launch leaves no entry.
    EXPECT_EQ(launched, c.launched);
    EXPECT_EQ(system.files.contains(backup), c.backupLeft);
    EXPECT_TRUE(logHas(system, c.logLine)) << system.logText;
    // Logged before the paths are examined, so it comes first in failed runs as well.
    EXPECT_EQ(system.logMessages().front(),
              "helper start: target=/app/Koravel.exe new=/app/fenro-update-x1/Koravel.exe pid=77");
    // The same lines reach standard error.
    EXPECT_EQ(system.standardError, system.logText);
    if (status == 0) {
      EXPECT_FALSE(system.files.contains(staging)) << "the staging folder is removed";
      EXPECT_EQ(system.files.at(target).mode, 0755) << "the target keeps its mode";
      EXPECT_TRUE(logHas(system, "helper done"));
    } else if (status == 10 || status == 11 || status == 17) {
      // These three statuses return before the backup, so the staged file must still be there.
      EXPECT_EQ(contentAt(system, staged), "new") << "nothing was touched";
    }
  }
}

// Whatever single step fails, the helper leaves the old or the new executable at the target and
// starts it: the old one whenever it reports a failure.
TEST(HelperSwap, EverySingleFailedStepRollsBackToARunnableExecutable) {
  fakeHelperSystem reference;
  installRelease(reference);
  // An older aside puts the sweep's removal among the steps that can fail.
  reference.files[target + ".old.5"] = {.content = "older"};
  ASSERT_EQ(runHelperSwap(reference, target, staged, 0, ""), 0);
  const std::size_t steps = reference.calls.size();
  ASSERT_GT(steps, 8u);

  for (std::size_t failAt = 0; failAt < steps; ++failAt) {
    fakeHelperSystem system;
    installRelease(system);
    system.files[target + ".old.5"] = {.content = "older"};
    std::size_t seen = 0;
    std::string failedCall;
    system.fault = [&](const std::string& call) -> std::optional<Error> {
      // Refuses exactly one call by its position, so retries and rollback afterwards meet a
      // working system.
      if (seen++ != failAt) return std::nullopt;
      failedCall = call;
      return Error("refused: " + call);
    };
    const int status = runHelperSwap(system, target, staged, 0, "");
    SCOPED_TRACE("failed step " + std::to_string(failAt) + ": " + failedCall + ", status " +
                 std::to_string(status));
    const std::string left = contentAt(system, target);
    EXPECT_TRUE(left == "old" || left == "new") << left;
    if (status == helperTargetUnavailable || status == helperNewUnavailable) {
      // A path gone between the two checks: nothing was touched, and nothing is started.
      EXPECT_TRUE(system.launches.empty());
      continue;
    }
    ASSERT_FALSE(system.launches.empty()) << "nothing was started";
    // The program started last must be the one now at the target, not one replaced since.
    EXPECT_EQ(system.launches.back().content, left);
    if (status == 0) {
      EXPECT_EQ(left, "new");
    } else {
      EXPECT_EQ(left, "old");
    }
  }
}

// The helper killed before any of its steps, or halfway through any copy, on each road: the
// target holds the old or the new executable whole, never nothing and never part of one.
TEST(HelperSwap, AKillAtAnyStepLeavesAWholeExecutableAtTheTarget) {
  struct road {
    const char* name;
    bool otherVolume;
    bool newFailsToStart;
  };
  const road roads[] = {
      {"one volume", false, false},
      {"another volume", true, false},
      {"one volume, the new build does not start", false, true},
      {"another volume, the new build does not start", true, true},
  };
  for (const road& r : roads) {
    const auto prepare = [&r](fakeHelperSystem& system) {
      installRelease(system);
      // With the trailing slash the prefix matches the staged file but not the folder's own path.
      if (r.otherVolume) system.otherVolumePrefix = staging + "/";
      if (r.newFailsToStart) {
        system.fault = [&system](const std::string& call) -> std::optional<Error> {
          // Refuses the new build alone, so the restored original still starts.
          if (call == "launch " + target && contentAt(system, target) == "new") {
            return Error("not a valid application");
          }
          return std::nullopt;
        };
      }
    };
    fakeHelperSystem reference;
    prepare(reference);
    ASSERT_EQ(runHelperSwap(reference, target, staged, 0, ""),
              r.newFailsToStart ? helperLaunchNewFailed : helperSwapped)
        << r.name;
    for (std::size_t at = 0; at < reference.calls.size(); ++at) {
      for (const bool midCopy : {false, true}) {
        // Copies are the only calls cut in half; they write to the ".bak" or ".new" path, never to
        // the target's own.
        if (midCopy && !reference.calls[at].starts_with("copy ")) continue;
        SCOPED_TRACE(std::string(r.name) + ", killed " + (midCopy ? "during " : "before ") +
                     reference.calls[at]);
        fakeHelperSystem system;
        prepare(system);
        system.killAt = at;
        system.killMidCopy = midCopy;
        // The kill arrives as an exception, so no later step of the swap runs.
        EXPECT_THROW((void)runHelperSwap(system, target, staged, 0, ""), testing::helperKilled);
        const std::string left = contentAt(system, target);
        EXPECT_TRUE(left == "old" || left == "new") << "the target holds " << left;
      }
    }
  }
}

// A target in use cannot be removed but can be moved aside; the aside and those of earlier
// updates go once the new executable is in.
TEST(HelperSwap, MovesATargetInUseAsideAndSweepsOldAsides) {
  fakeHelperSystem system;
  installRelease(system);
  system.files[target + ".old.12"] = {.content = "old"};
  // The running file cannot be replaced while it has its name.
  system.fault = [&](const std::string& call) -> std::optional<Error> {
    // Once the target has been moved aside its name is free, and the same rename goes through.
    if (call == "rename " + staged + " " + target && system.files.contains(target)) {
      return errs::Wrapf(w32::NewSystemError(5), "in use");
    }
    return std::nullopt;
  };
  EXPECT_EQ(runHelperSwap(system, target, staged, 0, ""), 0);
  EXPECT_EQ(contentAt(system, target), "new");
  for (const auto& [path, file] : system.files) {
    EXPECT_FALSE(path.starts_with(target + ".old.")) << path << " left behind";
  }
  // With no log path the helper logs under its own process id in the temporary folder.
  EXPECT_EQ(system.calls.front(), "log /tmp/fenro-update-4242.log");
}

// The folder "/downloads" lacks the "fenro-update-" prefix, so it outlives the swap; without a log
// file the lines still reach standard error.
TEST(HelperSwap, KeepsAStagingFolderOfAnotherNameAndLogsWithoutALogFile) {
  fakeHelperSystem system;
  system.files[target] = {.content = "old"};
  system.files["/downloads"] = {.folder = true};
  system.files["/downloads/Koravel.exe"] = {.content = "new"};
  system.logUnavailable = true;
  EXPECT_EQ(runHelperSwap(system, target, "/downloads/Koravel.exe", 0, "/tmp/h.log"), 0);
  EXPECT_TRUE(system.files.contains("/downloads"));
  EXPECT_TRUE(system.logText.empty());
  EXPECT_NE(system.standardError.find(": helper done\n"), std::string::npos);
}

// The parent is waited for while it runs, and only that long.
TEST(HelperSwap, WaitsForTheParentUntilItEnds) {
  fakeHelperSystem system;
  installRelease(system);
  system.aliveUntil[77] = system.clock + std::chrono::seconds(3);
  EXPECT_EQ(runHelperSwap(system, target, staged, 77, ""), 0);
  EXPECT_GE(system.clock, system.aliveUntil[77]);
  // Polls come 100 ms apart, so the swap starts shortly after the parent ends, well before the 30
  // second timeout.
  EXPECT_LT(system.clock, system.aliveUntil[77] + std::chrono::seconds(1));
}

TEST(HelperSwap, WritesDurationsAsTheLogDoes) {
  using namespace std::chrono_literals;
  // Trailing zeros of a fraction go, 1500 ns being 1 and "500", so "1.5µs"; from a minute up the
  // smaller units stay even at zero, as in "2h0m0s".
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {30s, "30s"},   {90s, "1m30s"}, {1500ms, "1.5s"},  {250ms, "250ms"},
      {2h, "2h0m0s"}, {0s, "0s"},     {1500ns, "1.5µs"}, {-2s, "-2s"},
  };
  for (const auto& [duration, text] : cases) EXPECT_EQ(durationText(duration), text);
}

}  // namespace
}  // namespace fenro::updater
