#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "desktop/internal/diagnostics/diagnostics.hpp"
#include "desktop/internal/diagnostics/diagnostics_testing.hpp"
#include "framework/pkg/logging/plain_log.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/process_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace koravel::diagnostics {
namespace {

using namespace testing;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr std::string_view kChildFlag = "--koravel-diagnostics-child";
constexpr DWORD kOpenFailed = 40;
constexpr DWORD kNotEnded = 41;

// Started by the tests below as "<exe> --koravel-diagnostics-child <mode> <profile>", before the
// test runner starts. "exit": end at once. The others open the logs and capture crashes first;
// then "crash": write to both kinds of standard error and let a panic escape; "abort": abort;
// "fault": write where no page may be written; "panic": panic in a task with no reporter;
// "quiet": write a plain log line and end normally.
const bool kChildRan = [] {
  Result<std::vector<std::string>> args = fenro::w32::CommandLineArguments();
  if (!args || args->size() < 4 || (*args)[1] != kChildFlag) return false;
  const std::string& mode = (*args)[2];
  if (mode == "exit") std::_Exit(0);
  Result<Logs> logs = Open((*args)[3]);
  if (!logs || !logs->CaptureCrashes()) std::_Exit(kOpenFailed);
  if (mode == "abort") std::abort();
  if (mode == "fault") {
    void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    *static_cast<volatile int*>(page) = 1;
    std::_Exit(kNotEnded);
  }
  if (mode == "panic") {
    std::thread([] { fenro::panics::Protect([] { fenro::panics::Panic("no reporter"); }); }).join();
    std::_Exit(kNotEnded);
  }
  if (mode == "quiet") {
    fenro::logging::Print("[WebView2] Environment created successfully");
    logs->Close();
    std::_Exit(0);
  }
  std::fputs("written to the runtime's stderr\n", stderr);
  constexpr std::string_view handleText = "written to the standard error handle\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), handleText.data(),
            static_cast<DWORD>(handleText.size()), &written, nullptr);
  fenro::panics::Panic("out of cheese");
}();

struct child {
  PROCESS_INFORMATION process{};
  ~child() {
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  }
};

// Starts this test program in child mode and waits for it to end.
bool runChild(child& started, std::string_view mode, const std::string& profile) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = fenro::w32::MustStringToUTF16(
      fmt::format("\"{}\" {} {} \"{}\"", fenro::w32::WideToUtf8(self), kChildFlag, mode, profile));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started.process)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return false;
  }
  CloseHandle(started.process.hThread);
  if (WaitForSingleObject(started.process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(started.process.hProcess, 1);
    ADD_FAILURE() << "the child did not end";
    return false;
  }
  return true;
}

TEST(DiagnosticsWindows, TheCrashFileReceivesStandardErrorAndTheReportOfAnEscapedPanic) {
  ASSERT_FALSE(kChildRan);
  scratchDir profile;
  child crashed;
  ASSERT_TRUE(runChild(crashed, "crash", profile.str()));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(crashed.process.hProcess, &code));
  EXPECT_NE(code, kOpenFailed);
  EXPECT_EQ(code, 3u);  // abort()

  std::string crash;
  std::string log;
  for (const std::string& name : names(profile.logs())) {
    if (name.ends_with(".panic.log")) crash = readFile(joinPath(profile.logs(), name));
    if (name.ends_with(".log") && !name.ends_with(".panic.log")) log = name;
  }
  EXPECT_FALSE(log.empty());
  EXPECT_THAT(crash, HasSubstr("written to the runtime's stderr\n"));
  EXPECT_THAT(crash, HasSubstr("written to the standard error handle\n"));
  EXPECT_THAT(crash, HasSubstr("panic: out of cheese\n\n"));
  EXPECT_THAT(crash.substr(std::min(crash.size(), crash.find("out of cheese"))),
              HasSubstr("\tat "));
  // Reported once: the abort that ends the terminate report adds no second one.
  EXPECT_THAT(crash, Not(HasSubstr("fatal: abort")));
}

// What a child run left: its exit code, its crash file and its log file.
struct childRun {
  DWORD code = 0;
  std::string crash;
  std::string log;
};

childRun runChildMode(std::string_view mode) {
  scratchDir profile;
  childRun run;
  child started;
  if (!runChild(started, mode, profile.str())) return run;
  EXPECT_TRUE(GetExitCodeProcess(started.process.hProcess, &run.code));
  for (const std::string& name : names(profile.logs())) {
    if (name.ends_with(".panic.log")) {
      run.crash = readFile(joinPath(profile.logs(), name));
    } else if (name.ends_with(".log")) {
      run.log = readFile(joinPath(profile.logs(), name));
    }
  }
  return run;
}

// An abort and an access violation of the program's own leave its report in the crash file, and
// the process still ends the system's way.
TEST(DiagnosticsWindows, AnAbortOrAnAccessViolationLeavesItsReportInTheCrashFile) {
  ASSERT_FALSE(kChildRan);
  {
    SCOPED_TRACE("abort");
    const childRun run = runChildMode("abort");
    EXPECT_EQ(run.code, 3u);
    EXPECT_THAT(run.crash, StartsWith("fatal: abort\n\n"));
    EXPECT_THAT(run.crash, HasSubstr("\tat "));
  }
  {
    SCOPED_TRACE("access violation");
    const childRun run = runChildMode("fault");
    EXPECT_NE(run.code, 0u);
    EXPECT_NE(run.code, kOpenFailed);
    EXPECT_NE(run.code, kNotEnded);
    EXPECT_THAT(run.crash, StartsWith("fatal: unhandled exception 0xc0000005 at 0x"));
    EXPECT_THAT(run.crash, HasSubstr("\tat "));
  }
}

// With no reporter, a panic caught at a task's boundary ends the process with the fatal banner,
// and that too is a crash report.
TEST(DiagnosticsWindows, APanicWithNoReporterIsReportedInTheCrashFile) {
  const childRun run = runChildMode("panic");
  EXPECT_EQ(run.code, 1u);
  EXPECT_THAT(run.crash, HasSubstr(" FATAL "));
  EXPECT_THAT(run.crash, HasSubstr("panic error: no reporter\n"));
}

// A run that does not crash leaves the crash file empty: the plain log lines of the layers below
// (the WebView2 layer's, say) are records of the log file.
TEST(DiagnosticsWindows, PlainLogLinesGoToTheLogFileAndNotTheCrashFile) {
  const childRun run = runChildMode("quiet");
  EXPECT_EQ(run.code, 0u);
  EXPECT_EQ(run.crash, "");
  EXPECT_THAT(run.log,
              HasSubstr(R"("level":"INFO","msg":"[WebView2] Environment created successfully")"));
}

TEST(DiagnosticsWindows, AProcessRunsUntilItHasEnded) {
  EXPECT_TRUE(processRunning(currentProcessId()));
  EXPECT_EQ(currentProcessId(), GetCurrentProcessId());
  scratchDir profile;
  DWORD pid = 0;
  {
    child ended;
    ASSERT_TRUE(runChild(ended, "exit", profile.str()));
    pid = ended.process.dwProcessId;
    // Ended, though this handle still keeps the process object.
    EXPECT_FALSE(processRunning(pid));
  }
  // Gone altogether: the system no longer knows the id.
  EXPECT_FALSE(processRunning(pid));
}

TEST(DiagnosticsWindows, TheLogFileCanBeReadWhileTheClientWritesIt) {
  scratchDir profile;
  Result<Logs> logs = Open(profile.str(), fixedEnvironment(osFileSystem(), exampleTime(), 3));
  ASSERT_TRUE(logs) << logs.error().Text();
  logs->Logger.Info("visible");
  EXPECT_THAT(readFile(logs->logPath()), HasSubstr("visible"));
  logs->Close();
}

}  // namespace
}  // namespace koravel::diagnostics
