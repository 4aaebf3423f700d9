/*
 * Runs the parent's half of the restart against a simulated system with its own clock, files and
 * processes. Each test sets the fake's public fields, calls the real functions and then reads what
 * the fake recorded: commands started, files removed, and whether the helper was killed or let go.
 * Time moves only when the code sleeps, so waits of 30 seconds finish at once. A recording host
 * counts the quits, which tells a completed restart from a failed one.
 */
#include "framework/pkg/updater/restart.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "framework/pkg/updater/updater_testing.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::updater {
namespace {

// Kept apart from the helper object because the code under test destroys that object before the
// test looks at the result.
struct fakeHelperProcessState {
  bool killed = false;
  bool released = false;
};

class fakeHelperProcess final : public helperProcess {
 public:
  explicit fakeHelperProcess(fakeHelperProcessState& state) : state_(state) {}
  // Marks the moment the parent lets go of the helper, which is separate from killing it.
  ~fakeHelperProcess() override { state_.released = true; }
  void killAndWait() override { state_.killed = true; }

 private:
  fakeHelperProcessState& state_;
};

// The parent's system: the readiness file shows, poll after poll, the texts queued for it.
class fakeRestartSystem final : public restartSystem {
 public:
  std::string executable = "C:\\Apps\\Koravel\\Koravel.exe";
  std::map<std::string, std::string> variables;
  // The second entry is one of the helper's names in lower case, so only a comparison that ignores
  // case drops it.
  std::vector<std::string> inherited = {"PATH=C:\\Windows", "fenro_updater_helper=0"};
  std::vector<std::string> regularFiles;
  // None stands for a process outside any job, or a failed query.
  std::optional<std::uint32_t> jobFlags;
  std::optional<Error> startFailure;
  std::optional<Error> readFailure;
  // What each read of the readiness file finds (none: no file); the last stays.
  std::deque<std::optional<std::string>> readiness = {std::nullopt};
  std::vector<helperCommand> started;
  std::vector<std::string> removed;
  fakeHelperProcessState helper;
  std::chrono::steady_clock::time_point clock{};

  Result<std::string> executablePath() override { return executable; }
  std::optional<std::string> environmentValue(const std::string& name) override {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
  std::vector<std::string> environment() override { return inherited; }
  bool isRegularFile(const std::string& path) override {
    return std::find(regularFiles.begin(), regularFiles.end(), path) != regularFiles.end();
  }
  std::string tempFolder() override { return "C:\\Temp"; }
  std::int64_t processId() override { return 321; }
  std::int64_t unixNanos() override { return 1'700'000'000'123'456'789; }
  std::optional<std::uint32_t> jobLimitFlags() override { return jobFlags; }
  Result<std::unique_ptr<helperProcess>> start(const helperCommand& command) override {
    // The command is recorded before the failure is returned, so refused starts show up as well.
    started.push_back(command);
    if (startFailure) return std::unexpected(*startFailure);
    return std::make_unique<fakeHelperProcess>(helper);
  }
  Result<std::optional<std::string>> readFile(const std::string& path) override {
    // Checks on every poll that the path is built from the fake's temporary folder, process number
    // and time.
    EXPECT_EQ(path, "C:\\Temp\\fenro-update-321-1700000000123456789.ready");
    if (readFailure) return std::unexpected(*readFailure);
    std::optional<std::string> content = readiness.front();
    // The last text is never taken off, so front() always has something to return and a silent
    // helper stays silent until the timeout.
    if (readiness.size() > 1) readiness.pop_front();
    return content;
  }
  void removeFile(const std::string& path) override { removed.push_back(path); }
  std::chrono::steady_clock::time_point now() override { return clock; }
  // The only place where the clock advances; a polling loop that did not sleep would never reach
  // its deadline.
  void sleep(std::chrono::milliseconds duration) override { clock += duration; }
};

const std::string stagedExe = "C:\\Apps\\Koravel\\fenro-update-7\\Koravel.exe";
// Must agree with the fake's process number 321 and its fixed time.
const std::string readyFile = "C:\\Temp\\fenro-update-321-1700000000123456789.ready";

TEST(Restart, StartsTheHelperWithItsSixVariablesAndQuitsOnceItIsReady) {
  fakeRestartSystem system;
  // The first poll finds no file, the second a half-written word, and the third the answer amid
  // blanks. That takes two sleeps, or 50 ms of simulated time.
  system.readiness = {std::nullopt, "rea", "  ready\r\n"};
  testing::recordingHost host;
  ASSERT_TRUE(restartThroughHelper(system, stagedExe, std::chrono::seconds(5), host));
  ASSERT_EQ(system.started.size(), 1u);
  const helperCommand& command = system.started[0];
  EXPECT_EQ(command.path, "C:\\Apps\\Koravel\\Koravel.exe");
  EXPECT_TRUE(command.hideWindow);
  // With no job limits set, the breakaway flag stays in.
  EXPECT_EQ(command.creationFlags, 0x9000208u);
  // An inherited helper variable (of any case) would shadow the new one: it is left out.
  const std::vector<std::string> environment = {
      "PATH=C:\\Windows",
      "FENRO_UPDATER_HELPER=1",
      "FENRO_UPDATER_HELPER_TARGET=C:\\Apps\\Koravel\\Koravel.exe",
      "FENRO_UPDATER_HELPER_NEW=" + stagedExe,
      "FENRO_UPDATER_HELPER_PID=321",
      "FENRO_UPDATER_HELPER_LOG=C:\\Temp\\fenro-update-321.log",
      "FENRO_UPDATER_HELPER_READY=" + readyFile,
  };
  // The whole list is compared, order included: PATH survives, the inherited helper entry is gone,
  // and the six new entries follow.
  EXPECT_EQ(command.environment, environment);
  EXPECT_EQ(host.quits.load(), 1);
  // Let go of but not killed: the helper must go on running after the parent quits.
  EXPECT_TRUE(system.helper.released);
  EXPECT_FALSE(system.helper.killed);
  // Removed before the start and again afterwards.
  EXPECT_EQ(system.removed, (std::vector<std::string>{readyFile, readyFile}));
}

TEST(Restart, FailsWithoutQuittingAndKillsAHelperThatIsNotReady) {
  struct failureCase {
    const char* name;
    std::string resolved;
    std::deque<std::optional<std::string>> readiness;
    std::optional<Error> readFailure;
    std::optional<Error> startFailure;
    std::string text;
    // Null where the error has no sentinel to match, as with a start that fails for an ordinary
    // reason.
    const Error* sentinel;
    bool killed;
  };
  // The helper is killed only in the cases where one was started. "busy" is neither answer, so
  // that case runs into the 2 second timeout, while the refusal ends at the second poll with the
  // blanks around its reason trimmed. System error 5 is access denied and becomes the breakaway
  // error; error 2 is wrapped as a plain start failure.
  const failureCase cases[] = {
      {"nothing stagedExe",
       "",
       {std::nullopt},
       {},
       {},
       ErrNothingToRestart().Text(),
       &ErrNothingToRestart(),
       false},
      {"helper refuses",
       stagedExe,
       {std::nullopt, "error:  stagedExe artifact is unavailable: gone \n"},
       {},
       {},
       "updater: helper did not signal readiness: stagedExe artifact is unavailable: gone",
       &ErrHelperNotReady(),
       true},
      {"helper silent",
       stagedExe,
       {std::nullopt, "busy"},
       {},
       {},
       "updater: helper did not signal readiness",
       &ErrHelperNotReady(),
       true},
      {"readiness unreadable",
       stagedExe,
       {std::nullopt},
       Error("open: access denied"),
       {},
       "updater: helper did not signal readiness: read readiness signal: open: access denied",
       &ErrHelperNotReady(),
       true},
      {"helper barred from leaving the job",
       stagedExe,
       {std::nullopt},
       {},
       errs::Wrapf(w32::NewSystemError(5), "start Koravel.exe"),
       "updater: helper could not break away from the parent Windows Job: start Koravel.exe: " +
           w32::NewSystemError(5).Text(),
       &ErrHelperBreakaway(),
       false},
      {"helper does not start",
       stagedExe,
       {std::nullopt},
       {},
       errs::Wrapf(w32::NewSystemError(2), "start Koravel.exe"),
       "updater: spawn helper: start Koravel.exe: " + w32::NewSystemError(2).Text(),
       nullptr,
       false},
  };
  for (const failureCase& c : cases) {
    SCOPED_TRACE(c.name);
    fakeRestartSystem system;
    system.readiness = c.readiness;
    system.readFailure = c.readFailure;
    system.startFailure = c.startFailure;
    testing::recordingHost host;
    Result<> restarted = restartThroughHelper(system, c.resolved, std::chrono::seconds(2), host);
    ASSERT_FALSE(restarted);
    EXPECT_EQ(restarted.error().Text(), c.text);
    if (c.sentinel != nullptr) {
      EXPECT_TRUE(errs::Is(restarted.error(), *c.sentinel));
    }
    EXPECT_EQ(system.helper.killed, c.killed);
    // No failure may quit the application, whichever step it came from.
    EXPECT_EQ(host.quits.load(), 0);
    // An empty path is refused before any file is touched, so the list of removals is empty then
    // and back() would be undefined.
    if (!c.resolved.empty()) {
      EXPECT_EQ(system.removed.back(), readyFile) << "the readiness file goes whatever happened";
    }
  }
}

TEST(Restart, WaitsForTheConfiguredTimeOr30Seconds) {
  struct timeoutCase {
    std::chrono::nanoseconds configured;
    std::chrono::seconds waited;
  };
  // Zero and a negative time both select the default of 30 seconds.
  for (const timeoutCase& c : {timeoutCase{std::chrono::seconds(3), std::chrono::seconds(3)},
                               timeoutCase{std::chrono::nanoseconds(0), std::chrono::seconds(30)},
                               timeoutCase{-std::chrono::seconds(1), std::chrono::seconds(30)}}) {
    fakeRestartSystem system;
    testing::recordingHost host;
    // The fake's default readiness is no file at all, so each case waits out its full time.
    ASSERT_FALSE(restartThroughHelper(system, stagedExe, c.configured, host));
    // The deadline must be passed, not just reached: with 3 s configured, the poll at 3.000 s
    // still sleeps and the one at 3.025 s gives up. The 100 ms margin leaves room for that extra
    // poll.
    EXPECT_GE(system.clock - std::chrono::steady_clock::time_point{}, c.waited);
    EXPECT_LT(system.clock - std::chrono::steady_clock::time_point{},
              c.waited + std::chrono::milliseconds(100));
  }
}

// The helper must outlive the parent: it leaves the parent's job when it may, stays in a job that
// lets it survive, and asks to leave one that would kill it (which the system then refuses).
TEST(Restart, AsksToLeaveTheJobOnlyWhereThatCanMatter) {
  struct jobCase {
    std::optional<std::uint32_t> limits;
    bool breakaway;
  };
  // Unknown limits keep the flag. Limits of 0 and 0x4 contain none of the three bits that matter
  // and drop it, and each of those bits alone keeps it.
  const jobCase cases[] = {
      {std::nullopt, true},
      {0u, false},
      {0x4u, false},
      {jobBreakawayOk, true},
      {jobSilentBreakawayOk, true},
      {jobKillOnJobClose, true},
  };
  for (const jobCase& c : cases) {
    fakeRestartSystem system;
    system.jobFlags = c.limits;
    // Only the recorded command is of interest; the helper object is destroyed at the end of this
    // statement.
    ASSERT_TRUE(startHelper(system, newHelperCommand("C:\\a.exe")));
    EXPECT_EQ((system.started[0].creationFlags & createBreakawayFromJob) != 0, c.breakaway)
        << (c.limits ? *c.limits : 0xFFFFFFFFu);
    // Putting the breakaway flag back must give the full set, which proves that no other flag was
    // changed: 0x8000208 with 0x1000000 is 0x9000208.
    EXPECT_EQ(system.started[0].creationFlags | createBreakawayFromJob, helperCreationFlags);
  }
}

TEST(Restart, ResolvesTheImageFileAnUnpackedImageRunsFrom) {
  struct targetCase {
    const char* name;
    std::map<std::string, std::string> variables;
    bool imageIsFile;
    std::string target;
  };
  const std::string exe = "C:\\Apps\\Koravel\\Koravel.exe";
  // The executable is the same throughout, while the variables and the image file differ.
  // "C:/Apps//Koravel/" matches only once it is cleaned to "C:\Apps\Koravel". "C:\Apps\Kor" is the
  // beginning of the executable's text but not a folder that holds it, so the executable itself is
  // the target.
  const targetCase cases[] = {
      {"no image", {}, true, exe},
      {"inside the image",
       {{"APPIMAGE", "D:\\Koravel.img"}, {"APPDIR", "C:/Apps//Koravel/"}},
       true,
       "D:\\Koravel.img"},
      {"image is not a file",
       {{"APPIMAGE", "D:\\Koravel.img"}, {"APPDIR", "C:\\Apps\\Koravel"}},
       false,
       exe},
      {"outside the image's folder",
       {{"APPIMAGE", "D:\\Koravel.img"}, {"APPDIR", "C:\\Apps\\Kor"}},
       true,
       exe},
      {"only one variable", {{"APPIMAGE", "D:\\Koravel.img"}}, true, exe},
  };
  for (const targetCase& c : cases) {
    SCOPED_TRACE(c.name);
    fakeRestartSystem system;
    system.variables = c.variables;
    // Without this entry the fake reports that the image is not a regular file, and the executable
    // is used instead.
    if (c.imageIsFile) system.regularFiles.push_back("D:\\Koravel.img");
    Result<std::string> target = resolveTarget(system);
    ASSERT_TRUE(target) << target.error().Text();
    EXPECT_EQ(*target, c.target);
  }
}

}  // namespace
}  // namespace fenro::updater
