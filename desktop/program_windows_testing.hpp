#pragma once

// The fixture of the tests that run the program as a user starts it: Koravel.exe with a profile of
// the test's own, as a process of its own, with its exit status, standard streams, log file and
// top-level windows, and the test service's control route.

#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "harness/webview2/testing.hpp"
#include "harness/webview2/websocket.hpp"

namespace koravel::program_testing {

namespace fs = std::filesystem;
namespace w32 = fenro::w32;
namespace standin = ::harness::webview2;

// A Linux path of the build, as this Windows process reaches it.
inline fs::path fromHost(std::string_view hostPath) {
  std::wstring path = L"Z:";
  for (const char c : hostPath) path += c == '/' ? L'\\' : wchar_t(c);
  return path;
}

inline fs::path programPath() {
  return fromHost(KORAVEL_EXE);
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The text a program wrote to a standard stream, whose line feeds the C runtime of Windows
// writes as carriage return and line feed.
inline std::string streamText(const fs::path& path) {
  std::string text = readFile(path);
  std::erase(text, '\r');
  return text;
}

// Every regular file below `dir` with its content.
inline std::map<fs::path, std::string> filesBelow(const fs::path& dir) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir)] = readFile(entry.path());
  }
  return files;
}

// The test service's address (http://127.0.0.1:PORT), as its ctest fixture wrote it; none when
// no service runs for this test run.
inline std::optional<std::string> serviceAddress() {
  std::string address = readFile(fromHost(KORAVEL_SERVICE_ADDRESS_FILE));
  while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
  if (!address.starts_with("http://127.0.0.1:")) return std::nullopt;
  return address;
}

// A request to the test service; its answer's body, none when it did not answer 200.
inline std::optional<std::string> serviceRequest(std::string_view address, const wchar_t* method,
                                                 const wchar_t* path, std::string body) {
  const int port = std::stoi(std::string(address.substr(address.rfind(':') + 1)));
  const standin::internetHandle session(
      WinHttpOpen(L"koravel-program-test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                  WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return std::nullopt;
  const standin::internetHandle connection(
      WinHttpConnect(session.get(), L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0));
  if (!connection) return std::nullopt;
  const standin::internetHandle request(WinHttpOpenRequest(connection.get(), method, path, nullptr,
                                                           WINHTTP_NO_REFERER,
                                                           WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  if (!request) return std::nullopt;
  const wchar_t headers[] = L"Content-Type: application/json\r\n";
  if (!WinHttpSendRequest(request.get(), headers, static_cast<DWORD>(-1L), body.data(),
                          static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return std::nullopt;
  }
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
      status != 200) {
    return std::nullopt;
  }
  std::string answer;
  for (DWORD available = 0;
       WinHttpQueryDataAvailable(request.get(), &available) && available > 0;) {
    std::string chunk(available, '\0');
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), chunk.data(), available, &read)) return std::nullopt;
    answer.append(chunk, 0, read);
  }
  return answer;
}

// Steers the test service through one of its control routes ("/control/" and `route`); false when
// the service did not take it.
inline bool controlService(std::string_view address, std::wstring_view route, std::string body) {
  const std::wstring path = L"/control/" + std::wstring(route);
  return serviceRequest(address, L"POST", path.c_str(), std::move(body)).has_value();
}

// The top-level windows of a process, its hidden ones included when `visibleOnly` is false.
inline std::vector<HWND> topLevelWindows(DWORD process, bool visibleOnly) {
  struct search {
    DWORD process;
    bool visibleOnly;
    std::vector<HWND> found;
  } state{process, visibleOnly, {}};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto& s = *reinterpret_cast<search*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s.process && (!s.visibleOnly || IsWindowVisible(window)))
          s.found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&state));
  return state.found;
}

inline std::wstring titleOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

struct ended {
  DWORD status = 0;
  std::string out;
  std::string err;
};

// A profile folder of the test's own, removed afterwards.
class Program : public ::testing::Test {
 protected:
  Program() {
    static int made = 0;
    profile =
        fs::temp_directory_path() /
        ("koravel-program-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made));
    fs::remove_all(profile);
    fs::create_directories(profile);
    SetEnvironmentVariableW(L"KORAVEL_URL", nullptr);
  }
  ~Program() override {
    SetEnvironmentVariableW(L"KORAVEL_URL", nullptr);
    std::error_code ignored;
    fs::remove_all(profile, ignored);
  }

  // A run of the program: its process and the files its standard streams go to.
  struct running {
    w32::UniqueKernelHandle process;
    std::wstring command;
    fs::path out;
    fs::path err;

    running() = default;
    running(running&&) = default;
    running& operator=(running&&) = default;
    // A test that stopped before its run ended leaves no program behind to disturb the next.
    ~running() {
      if (process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 10000);
      }
    }
  };

  // Starts the program with `args` after the profile option; none (and a failure) when it cannot.
  std::optional<running> start(const std::vector<std::wstring>& args) {
    return startIn(profile, args);
  }

  // The same with another profile folder, for a program beside the first.
  std::optional<running> startIn(const fs::path& folder, const std::vector<std::wstring>& args) {
    // Each run's streams in files of their own: runs of one profile may overlap.
    const std::wstring name = folder.filename().wstring() + L"-" + std::to_wstring(++runs_);
    running run;
    run.out = folder.parent_path() / (name + L".out");
    run.err = folder.parent_path() / (name + L".err");
    SECURITY_ATTRIBUTES inherit{.nLength = sizeof(SECURITY_ATTRIBUTES), .bInheritHandle = TRUE};
    w32::UniqueKernelHandle outFile(CreateFileW(run.out.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                &inherit, CREATE_ALWAYS, 0, nullptr));
    w32::UniqueKernelHandle errFile(CreateFileW(run.err.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                &inherit, CREATE_ALWAYS, 0, nullptr));
    if (outFile.get() == INVALID_HANDLE_VALUE || errFile.get() == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "cannot create the output files: " << GetLastError();
      return std::nullopt;
    }
    run.command = L"\"" + programPath().wstring() + L"\" --profile \"" + folder.wstring() + L"\"";
    for (const std::wstring& arg : args) run.command += L" " + arg;
    STARTUPINFOW startup{.cb = sizeof(STARTUPINFOW)};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = outFile.get();
    startup.hStdError = errFile.get();
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, run.command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
      ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
      return std::nullopt;
    }
    const w32::UniqueKernelHandle thread(process.hThread);
    run.process.reset(process.hProcess);
    return run;
  }

  // Waits for the run to end; fails the test (ending the program) when it is still running after
  // a minute.
  std::optional<ended> finish(running& run) {
    if (WaitForSingleObject(run.process.get(), 60000) != WAIT_OBJECT_0) {
      TerminateProcess(run.process.get(), 1);
      ADD_FAILURE() << w32::WideToUtf8(run.command) << " still runs after a minute";
      return std::nullopt;
    }
    ended result;
    GetExitCodeProcess(run.process.get(), &result.status);
    result.out = streamText(run.out);
    result.err = streamText(run.err);
    fs::remove(run.out);
    fs::remove(run.err);
    return result;
  }

  // Runs the program with `args` after the profile option and waits for it to end.
  std::optional<ended> run(const std::vector<std::wstring>& args) {
    std::optional<running> started = start(args);
    if (!started) return std::nullopt;
    return finish(*started);
  }

  // The records written so far to the run's one log file; a line still being written is left out.
  std::vector<nlohmann::json> recordsSoFar() {
    std::vector<nlohmann::json> records;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(profile / "logs", missing)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("koravel-") || !name.ends_with(".log") || name.ends_with(".panic.log"))
        continue;
      std::istringstream lines(readFile(entry.path()));
      for (std::string line; std::getline(lines, line);) {
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_discarded()) records.push_back(std::move(record));
      }
    }
    return records;
  }

  // The records of the run's one log file.
  std::vector<nlohmann::json> logRecords() {
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(profile / "logs")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("koravel-") && name.ends_with(".log") && !name.ends_with(".panic.log")) {
        logs.push_back(entry.path());
      }
    }
    EXPECT_EQ(logs.size(), 1u);
    std::vector<nlohmann::json> records;
    if (logs.size() != 1) return records;
    std::istringstream lines(readFile(logs[0]));
    for (std::string line; std::getline(lines, line);) {
      records.push_back(nlohmann::json::parse(line));
    }
    return records;
  }

  fs::path profile;

 private:
  int runs_ = 0;
};

// The program against the test service, its pages served by the run's browser through the
// stand-in runtime installed as the machine's. Each test starts from the service as it started:
// signed-out pages offer the sign-in and stay signed out.
class ProgramOnService : public Program {
 protected:
  void SetUp() override {
    const std::optional<std::string> found = serviceAddress();
    ASSERT_TRUE(found) << "no test service runs for this test run: the ctest fixture "
                          "'koravel_service' (scripts/test-service start) starts one";
    address = *found;
    const std::optional<std::wstring> browser = standin::browserEndpoint();
    ASSERT_TRUE(browser) << "no headless browser runs for this test run: the ctest fixture "
                            "'browser' (scripts/browser start) starts one";
    endpoint = *browser;
    runtime = std::make_unique<standin::installedStandIn>();
    chosen = std::make_unique<standin::browserChosen>(endpoint);
    // The service as it started, whatever an earlier test left.
    ASSERT_TRUE(controlService(address, L"reset", "{}"));
  }
  void TearDown() override { EXPECT_TRUE(controlService(address, L"reset", "{}")); }

  // From here on a signed-out page of the service goes to its sign-in page by itself, as its user
  // would; `readableCookie`: the sign-in also sets a cookie of the same name that scripts can read.
  void signingInByItself(bool readableCookie = false) {
    ASSERT_TRUE(
        controlService(address, L"sign-in",
                       nlohmann::json{{"auto", true}, {"readableCookie", readableCookie}}.dump()));
  }

  [[nodiscard]] std::vector<std::wstring> onService() const {
    return {L"--url", w32::MustStringToUTF16(address)};
  }

  std::string address;
  std::wstring endpoint;
  std::unique_ptr<standin::installedStandIn> runtime;
  std::unique_ptr<standin::browserChosen> chosen;
};

}  // namespace koravel::program_testing
