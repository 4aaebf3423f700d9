// The program as a user starts it: Koravel.exe with a profile of the test's own, as a process of
// its own, its exit status, what it wrote to its standard streams and its log file, and the files
// of the profile before and after; and once against the test service, its pages served by the
// run's headless browser through the stand-in runtime.

#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/program_windows_testing.hpp"
#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "harness/webview2/testing.hpp"
#include "harness/webview2/websocket.hpp"

namespace {

namespace fs = std::filesystem;
namespace w32 = fenro::w32;
namespace standin = ::harness::webview2;
using fenro::internal::testsupport::eventually;
using namespace std::chrono_literals;

using namespace koravel::program_testing;

TEST_F(Program, FatalStartsEndWithStatusOneAndTheMessageInTheLog) {
  struct {
    std::string_view name;
    std::optional<std::string> settings;
    std::vector<std::wstring> args;
    std::optional<std::wstring> environment;
    std::string message;
  } const cases[] = {
      {"plain HTTP --url",
       std::nullopt,
       {L"--url", L"http://koravel.example"},
       std::nullopt,
       "use HTTPS (HTTP is allowed only for localhost development)"},
      {"KORAVEL_URL with a path",
       std::nullopt,
       {},
       L"https://koravel.example/acme",
       "enter the Koravel server address, without a page path, password, or query"},
      {"settings server with a path",
       R"({"server": "https://koravel.example/acme", "closeToTray": false})",
       {},
       std::nullopt,
       "Read settings: enter the Koravel server address, without a page path, password, or "
       "query"},
      {"settings server over plain HTTP",
       R"({"server": "http://koravel.example"})",
       {L"--autostart"},
       std::nullopt,
       "Read settings: use HTTPS (HTTP is allowed only for localhost development)"},
  };
  for (const auto& c : cases) {
    SetEnvironmentVariableW(L"KORAVEL_URL", c.environment ? c.environment->c_str() : nullptr);
    if (c.settings) writeFile(profile / "settings.json", *c.settings);
    writeFile(profile / "notes.txt", "mine");
    const std::map<fs::path, std::string> before = filesBelow(profile);

    const std::optional<ended> run = this->run(c.args);
    ASSERT_TRUE(run) << c.name;
    EXPECT_EQ(run->status, 1u) << c.name << "\n" << run->err;
    const std::vector<nlohmann::json> records = logRecords();
    ASSERT_FALSE(records.empty()) << c.name;
    EXPECT_EQ(records.front()["msg"], "Process started") << c.name;
    EXPECT_EQ(records.back()["msg"], c.message) << c.name;
    EXPECT_EQ(records.back()["level"], "INFO") << c.name;
    // Nothing the user had is gone or changed.
    const std::map<fs::path, std::string> after = filesBelow(profile);
    for (const auto& [path, content] : before) {
      ASSERT_TRUE(after.contains(path)) << c.name << ": " << path.string();
      EXPECT_EQ(after.at(path), content) << c.name << ": " << path.string();
    }
    EXPECT_FALSE(fs::exists(profile / "webview")) << c.name;
    fs::remove_all(profile / "logs");
  }
}

TEST_F(Program, ABrokenSettingsFileIsFatalAndKept) {
  const std::string broken = R"({"server": "https://koravel.example", "mainWidth": )";
  writeFile(profile / "settings.json", broken);
  const std::optional<ended> run = this->run({});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 1u) << run->err;
  const std::vector<nlohmann::json> records = logRecords();
  ASSERT_FALSE(records.empty());
  const std::string message = records.back()["msg"];
  EXPECT_TRUE(message.starts_with("Read settings: ")) << message;
  EXPECT_EQ(readFile(profile / "settings.json"), broken);
  // Only the run's log files beside it.
  for (const auto& entry : fs::directory_iterator(profile)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "settings.json" || name == "logs") << name;
  }
}

TEST_F(Program, BadCommandLinesEndWithTheUsageBeforeAnythingIsOpened) {
  struct {
    std::vector<std::wstring> args;
    DWORD status;
    std::string_view firstLine;
    bool onStandardError;
  } const cases[] = {
      {{L"--bogus"}, 2, "unknown option: --bogus", true},
      {{L"-url"}, 2, "option needs a value: -url", true},
      {{L"--autostart=maybe"},
       2,
       "invalid value \"maybe\" for --autostart: use true or false",
       true},
      {{L"-h"}, 0, "Usage: Koravel [options]", false},
  };
  for (const auto& c : cases) {
    const std::optional<ended> run = this->run(c.args);
    ASSERT_TRUE(run) << c.firstLine;
    EXPECT_EQ(run->status, c.status) << c.firstLine;
    const std::string& text = c.onStandardError ? run->err : run->out;
    EXPECT_TRUE(text.starts_with(std::string(c.firstLine) + "\n")) << text;
    EXPECT_NE(text.find("Launch in the configured Windows startup mode"), std::string::npos);
    EXPECT_TRUE((c.onStandardError ? run->out : run->err).empty()) << c.firstLine;
    EXPECT_FALSE(fs::exists(profile / "logs")) << c.firstLine;
  }
}

TEST_F(Program, AnAutomaticStartTurnedOffEndsAtOnceAndSaysSo) {
  writeFile(profile / "settings.json", R"({"server": "https://koravel.example"})");
  const std::optional<ended> run = this->run({L"--autostart"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 0u) << run->err;
  const std::vector<nlohmann::json> records = logRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["msg"], "Process started");
  EXPECT_EQ(records[0]["automatic"], true);
  EXPECT_EQ(records[0]["version"], "0.1.18");
  EXPECT_EQ(records[1]["msg"], "Automatic startup skipped");
  EXPECT_EQ(records[1]["reason"], "disabled in settings");
  // No window was made: nothing of the browser's, nothing on the crash file, no plain lines.
  EXPECT_FALSE(fs::exists(profile / "webview"));
  for (const auto& entry : fs::directory_iterator(profile / "logs")) {
    if (entry.path().filename().string().ends_with(".panic.log")) {
      EXPECT_EQ(fs::file_size(entry.path()), 0u);
    }
  }
  EXPECT_TRUE(run->err.empty()) << run->err;
}

TEST_F(Program, LogsThatCannotBeOpenedLeaveTheRunWithoutThem) {
  // The profile's "logs" is a file of the user's: no folder can be made there.
  writeFile(profile / "logs", "the user's own file");
  const std::optional<ended> run = this->run({L"--autostart"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 0u) << run->err;
  EXPECT_TRUE(run->err.starts_with("Could not open diagnostic logs: ")) << run->err;
  // The program's lines go to standard error instead.
  EXPECT_NE(run->err.find("Automatic startup skipped"), std::string::npos) << run->err;
  EXPECT_EQ(readFile(profile / "logs"), "the user's own file");
}

TEST_F(Program, ShowsTheServicesPageWithItsUnreadCountsAndEndsWhenWindowsAsksItToClose) {
  const std::optional<std::string> address = serviceAddress();
  ASSERT_TRUE(address) << "no test service runs for this test run: the ctest fixture "
                          "'koravel_service' (scripts/test-service start) starts one";
  const std::optional<std::wstring> endpoint = standin::browserEndpoint();
  ASSERT_TRUE(endpoint) << "no headless browser runs for this test run: the ctest fixture "
                           "'browser' (scripts/browser start) starts one";
  const standin::installedStandIn runtime;
  // The program inherits the variable: its environments are served by the run's browser.
  const standin::browserChosen chosen(*endpoint);
  ASSERT_TRUE(setServiceState(*address, R"({"chats": ["c1", "c2"], "notificationCount": 3})"));
  struct resetState {
    std::string address;
    ~resetState() {
      EXPECT_TRUE(setServiceState(address, R"({"chats": [], "notificationCount": 0})"));
    }
  } const reset{*address};

  std::optional<running> program = start({L"--url", w32::MustStringToUTF16(*address)});
  ASSERT_TRUE(program);
  const DWORD id = GetProcessId(program->process.get());
  // The page's session packet, which carries the run's nonce from the injected configuration,
  // names the company: the main window's title follows.
  const bool titled = eventually(
      [&] {
        for (HWND window : topLevelWindows(id, true)) {
          if (titleOf(window) == L"Test Company - Koravel") return true;
        }
        return false;
      },
      90s);
  // Its snapshot reaches the tray.
  const auto tooltips = [&] {
    std::vector<std::string> shown;
    for (const nlohmann::json& record : recordsSoFar()) {
      if (record.value("msg", "") == "Tray tooltip changed")
        shown.push_back(record.value("tooltip", ""));
    }
    return shown;
  };
  const std::string counted = "Koravel · 2 unread chats · 3 notifications";
  const bool tipped = eventually(
      [&] {
        const std::vector<std::string> shown = tooltips();
        return std::find(shown.begin(), shown.end(), counted) != shown.end();
      },
      30s);
  // As Windows asks a program to close: each of its top-level windows, the hidden ones included.
  for (HWND window : topLevelWindows(id, false)) PostMessageW(window, WM_CLOSE, 0, 0);
  const std::optional<ended> run = finish(*program);
  ASSERT_TRUE(run);
  EXPECT_TRUE(titled);
  EXPECT_TRUE(tipped) << "tooltips shown: " << nlohmann::json(tooltips()).dump();
  EXPECT_EQ(run->status, 0u) << run->err;
  const std::vector<nlohmann::json> records = logRecords();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().value("msg", ""), "Application run returned");
  for (const nlohmann::json& record : records) {
    EXPECT_NE(record.value("level", ""), "ERROR") << record.dump();
  }
}

}  // namespace
