#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "desktop/internal/diagnostics/diagnostics.hpp"
#include "desktop/internal/diagnostics/diagnostics_testing.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/process_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace koravel::diagnostics {
namespace {

using namespace testing;
using ::testing::HasSubstr;

constexpr std::string_view kChildFlag = "--koravel-diagnostics-child";
constexpr DWORD kOpenFailed = 40;

// Started by the tests below as "<exe> --koravel-diagnostics-child <mode> <profile>", before the
// test runner starts. "crash": open the logs, capture crashes, write to both kinds of standard
// error and let a panic escape; "exit": end at once.
const bool kChildRan = [] {
  Result<std::vector<std::string>> args = fenro::w32::CommandLineArguments();
  if (!args || args->size() < 4 || (*args)[1] != kChildFlag) return false;
  if ((*args)[2] == "exit") std::_Exit(0);
  Result<Logs> logs = Open((*args)[3]);
  if (!logs || !logs->CaptureCrashes()) std::_Exit(kOpenFailed);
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
