/*
 * Runs helperModeStatus against a fake system that holds files, environment and clock in memory.
 * The cases set the variables, run the helper, and then look at the status, the files left, the
 * recorded calls and the launches. They cover a normal start, refusals with their readiness text,
 * and accepted jobs that go on through the whole swap.
 */
#include "framework/pkg/updater/helper_mode.hpp"

#include <gtest/gtest.h>

#include "framework/pkg/updater/fake_helper_system.hpp"

namespace fenro::updater {
namespace {

using testing::fakeHelperSystem;

TEST(HelperMode, RunsOnlyWhenTheVariableIsExactlyOne) {
  // Near misses of "1": a space on either side, or "11", would pass a check that trims or compares
  // the start alone.
  for (const char* value : {"", "0", "1 ", " 1", "true", "11"}) {
    SCOPED_TRACE(std::string("FENRO_UPDATER_HELPER=") + value);
    fakeHelperSystem system;
    // The empty case leaves the variable unset instead of setting it to nothing.
    if (*value != '\0') system.environment[helperModeVariable] = value;
    system.environment[helperTargetVariable] = "/app/Koravel.exe";
    EXPECT_EQ(helperModeStatus(system), std::nullopt);
    // A normal start touches nothing: not even the target's path is examined.
    EXPECT_TRUE(system.calls.empty());
  }
}

// Before it accepts the job the helper checks both paths, and tells the parent why it refuses.
TEST(HelperMode, SignalsReadinessOrTheReasonItRefuses) {
  struct modeCase {
    const char* name;
    std::string target;
    std::string newPath;
    // Makes the write of the readiness file fail, which must end the run with 3.
    bool readinessRefused;
    int status;
    std::string readiness;
  };
  const std::string missingTarget = "/app/Gone.exe: The system cannot find the file specified.";
  const std::string missingNew =
      "/app/fenro-update-1/Gone.exe: The system cannot find the file "
      "specified.";
  const modeCase cases[] = {
      {"no target", "", "/app/fenro-update-1/Koravel.exe", false, 2,
       "error: missing helper target or staged artifact"},
      {"no staged file", "/app/Koravel.exe", "", false, 2,
       "error: missing helper target or staged artifact"},
      {"target unavailable", "/app/Gone.exe", "/app/fenro-update-1/Koravel.exe", false, 10,
       "error: target is unavailable: " + missingTarget},
      {"staged file unavailable", "/app/Koravel.exe", "/app/fenro-update-1/Gone.exe", false, 11,
       "error: staged artifact is unavailable: " + missingNew},
      {"readiness cannot be written", "/app/Koravel.exe", "/app/fenro-update-1/Koravel.exe", true,
       3, ""},
      {"accepted", "/app/Koravel.exe", "/app/fenro-update-1/Koravel.exe", false, 0, "ready"},
  };
  for (const modeCase& c : cases) {
    SCOPED_TRACE(c.name);
    fakeHelperSystem system;
    system.files["/app/Koravel.exe"] = {.content = "old"};
    system.files["/app/fenro-update-1"] = {.folder = true};
    system.files["/app/fenro-update-1/Koravel.exe"] = {.content = "new"};
    system.environment = {{helperModeVariable, "1"},
                          {helperTargetVariable, c.target},
                          {helperNewVariable, c.newPath},
                          {helperReadyVariable, "/tmp/r.ready"}};
    if (c.readinessRefused) {
      system.fault = [](const std::string& call) -> std::optional<Error> {
        if (call == "write /tmp/r.ready") return Error("disk full");
        return std::nullopt;
      };
    }
    EXPECT_EQ(helperModeStatus(system), c.status);
    if (c.readinessRefused) {
      EXPECT_FALSE(system.files.contains("/tmp/r.ready"));
    } else {
      ASSERT_TRUE(system.files.contains("/tmp/r.ready"));
      EXPECT_EQ(system.files.at("/tmp/r.ready").content, c.readiness);
    }
    // A refusal comes before the swap, so the old executable stays and nothing is started, not
    // even the original.
    if (c.status != 0) {
      EXPECT_EQ(system.files.at("/app/Koravel.exe").content, "old");
      EXPECT_TRUE(system.launches.empty());
    }
  }
}

// Without a readiness path nothing is written and the swap still runs; an id that is missing or
// not a number means no wait.
TEST(HelperMode, TakesTheParentIdAndRunsWithoutAReadinessFile) {
  struct pidCase {
    const char* pid;
    bool waits;
  };
  for (const pidCase& c :
       {pidCase{"", false}, pidCase{"abc", false}, pidCase{"77x", false}, pidCase{"77", true}}) {
    SCOPED_TRACE(std::string("pid ") + c.pid);
    fakeHelperSystem system;
    system.files["/app/Koravel.exe"] = {.content = "old"};
    system.files["/app/fenro-update-1/Koravel.exe"] = {.content = "new"};
    // helperReadyVariable is left out, so the signal succeeds without a write.
    system.environment = {{helperModeVariable, "1"},
                          {helperTargetVariable, "/app/Koravel.exe"},
                          {helperNewVariable, "/app/fenro-update-1/Koravel.exe"},
                          {helperPIDVariable, c.pid},
                          {helperLogVariable, "/tmp/given.log"}};
    // Process 77 lives two more seconds on the fake clock; "77x" read as 77 would wait for it too.
    system.aliveUntil[77] = system.clock + std::chrono::seconds(2);
    EXPECT_EQ(helperModeStatus(system), 0);
    // The clock passes that moment only if the helper slept for the parent: the swap itself
    // succeeds at once and needs no pause.
    EXPECT_EQ(system.clock >= system.aliveUntil[77], c.waits);
    for (const std::string& call : system.calls) EXPECT_FALSE(call.starts_with("write ")) << call;
    // The two calls before it are the helper's checks of target and staged file; the swap then
    // opens the log first.
    EXPECT_EQ(system.calls[2], "log /tmp/given.log");
    EXPECT_EQ(system.files.at("/app/Koravel.exe").content, "new");
  }
}

}  // namespace
}  // namespace fenro::updater
