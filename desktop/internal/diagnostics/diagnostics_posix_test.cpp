#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "desktop/internal/diagnostics/diagnostics.hpp"
#include "desktop/internal/diagnostics/diagnostics_testing.hpp"
#include "framework/pkg/logging/plain_log.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace koravel::diagnostics {
namespace {

using namespace testing;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

unsigned modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(DiagnosticsPosix, TheFolderAndTheFilesAreTheOwnersOnly) {
  const mode_t previous = ::umask(0);
  scratchDir profile;
  const std::string nested = joinPath(profile.str(), "new");
  Result<Logs> logs = Open(nested, fixedEnvironment(osFileSystem(), exampleTime(), 3));
  ::umask(previous);
  ASSERT_TRUE(logs) << logs.error().Text();
  EXPECT_EQ(modeOf(nested), 0700u);
  EXPECT_EQ(modeOf(joinPath(nested, "logs")), 0700u);
  EXPECT_EQ(modeOf(logs->logPath()), 0600u);
  logs->Close();
}

TEST(DiagnosticsPosix, AProcessRunsUntilItHasEnded) {
  EXPECT_TRUE(processRunning(currentProcessId()));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(processRunning(static_cast<std::uint32_t>(child)));
}

// The child opens the logs, captures crashes, writes to standard error and lets a panic escape.
TEST(DiagnosticsPosix, TheCrashFileReceivesStandardErrorAndTheReportOfAnEscapedPanic) {
  scratchDir profile;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Result<Logs> logs = Open(profile.str());
    if (!logs || !logs->CaptureCrashes()) ::_exit(10);
    std::fputs("written to stderr\n", stderr);
    // Out of the test runner's reach, as on a task of the program's own.
    std::thread([] { fenro::panics::Panic("out of cheese"); }).join();
    ::_exit(11);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);

  std::string crash;
  for (const std::string& name : names(profile.logs())) {
    if (name.ends_with(".panic.log")) crash = readFile(joinPath(profile.logs(), name));
  }
  EXPECT_THAT(crash, HasSubstr("written to stderr\n"));
  EXPECT_THAT(crash, HasSubstr("panic: out of cheese\n\n"));
  EXPECT_THAT(crash.substr(crash.find("out of cheese")), HasSubstr("\tat "));
  // Reported once: the abort that ends the terminate report adds no second one.
  EXPECT_THAT(crash, Not(HasSubstr("SIGABRT")));
}

// What a child that opened the logs and captured crashes left behind.
struct childRun {
  int status = 0;
  std::string crash;
  std::string log;
};

childRun runChild(const std::function<void(Logs&)>& body) {
  scratchDir profile;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    Result<Logs> logs = Open(profile.str());
    if (!logs || !logs->CaptureCrashes()) ::_exit(10);
    body(*logs);
    ::_exit(11);
  }
  childRun run;
  EXPECT_GE(child, 0);
  EXPECT_EQ(::waitpid(child, &run.status, 0), child);
  for (const std::string& name : names(profile.logs())) {
    if (name.ends_with(".panic.log")) {
      run.crash = readFile(joinPath(profile.logs(), name));
    } else if (name.ends_with(".log")) {
      run.log = readFile(joinPath(profile.logs(), name));
    }
  }
  return run;
}

// An abort and a fault of the program's own leave its report in the crash file, and the process
// still ends as it would have.
TEST(DiagnosticsPosix, AnAbortOrAFaultLeavesItsReportInTheCrashFile) {
  {
    SCOPED_TRACE("abort");
    const childRun run = runChild([](Logs&) { std::abort(); });
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "exit status " << WEXITSTATUS(run.status);
    EXPECT_EQ(WTERMSIG(run.status), SIGABRT);
    EXPECT_THAT(run.crash, StartsWith("fatal: signal SIGABRT (abort)\n\n"));
    EXPECT_THAT(run.crash, HasSubstr("[0x")) << "no frames";
  }
  {
    SCOPED_TRACE("a write to memory that may not be written");
    const childRun run = runChild([](Logs&) {
      void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (page == MAP_FAILED) ::_exit(12);
      *static_cast<volatile char*>(page) = 1;
    });
    // Killed by the signal, or ended by the sanitizer's own report that comes after.
    EXPECT_FALSE(WIFEXITED(run.status) && WEXITSTATUS(run.status) >= 10)
        << "exit status " << WEXITSTATUS(run.status);
    EXPECT_THAT(run.crash, StartsWith("fatal: signal SIGSEGV (invalid memory access)\n\n"));
    EXPECT_THAT(run.crash, HasSubstr("[0x")) << "no frames";
  }
}

// With no reporter, a panic caught at a task's boundary ends the process with the fatal banner,
// and that too is a crash report.
TEST(DiagnosticsPosix, APanicWithNoReporterIsReportedInTheCrashFile) {
  const childRun run = runChild([](Logs&) {
    std::thread([] { fenro::panics::Protect([] { fenro::panics::Panic("no reporter"); }); }).join();
  });
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_THAT(run.crash, HasSubstr(" FATAL "));
  EXPECT_THAT(run.crash, HasSubstr("panic error: no reporter\n"));
}

// A run that does not crash leaves the crash file empty: the plain log lines of the layers below
// (the WebView2 layer's, say) are records of the log file.
TEST(DiagnosticsPosix, PlainLogLinesGoToTheLogFileAndNotTheCrashFile) {
  const childRun run = runChild([](Logs& logs) {
    fenro::logging::Print("[WebView2] Environment created successfully");
    logs.Close();
    ::_exit(0);
  });
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.crash, "");
  const std::vector<std::string> records = lines(run.log);
  ASSERT_EQ(records.size(), 1u) << run.log;
  const auto record = nlohmann::json::parse(records[0]);
  EXPECT_EQ(record["level"], "INFO");
  EXPECT_EQ(record["msg"], "[WebView2] Environment created successfully");
}

TEST(DiagnosticsPosix, CrashCaptureFailsWhenTheCrashFileExists) {
  scratchDir profile;
  Result<Logs> logs = Open(profile.str(), fixedEnvironment(osFileSystem(), exampleTime(), 3));
  ASSERT_TRUE(logs);
  writeFile(logs->crashPath(), "an earlier crash");
  Result<> captured = logs->CaptureCrashes();
  ASSERT_FALSE(captured);
  EXPECT_THAT(captured.error().Text(), HasSubstr(logs->crashPath()));
  EXPECT_EQ(readFile(logs->crashPath()), "an earlier crash");
  logs->Close();
}

}  // namespace
}  // namespace koravel::diagnostics
