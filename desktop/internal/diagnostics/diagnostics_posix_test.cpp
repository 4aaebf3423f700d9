#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "desktop/internal/diagnostics/diagnostics.hpp"
#include "desktop/internal/diagnostics/diagnostics_testing.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace koravel::diagnostics {
namespace {

using namespace testing;
using ::testing::HasSubstr;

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
