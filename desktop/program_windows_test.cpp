// The program as a user starts it: Koravel.exe with a profile of the test's own, as a process of
// its own, its exit status, what it wrote to its standard streams and its log file, and the files
// of the profile before and after; and against the test service, its pages served by the run's
// headless browser through the stand-in runtime, a login kept from one run to the next.

#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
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

// The session cookies of every session check (`/api/auth/me`, the page's and the bridge
// script's) the test service answered so far, in order: each {"session", "readable"}, the latter
// the cookie of the same name that scripts can read.
std::vector<nlohmann::json> sessionsSeen(std::string_view address) {
  const std::optional<std::string> answer = serviceRequest(address, L"GET", L"/control/seen", "");
  if (!answer) return {};
  const nlohmann::json seen = nlohmann::json::parse(*answer, nullptr, false);
  if (!seen.is_array()) return {};
  return {seen.begin(), seen.end()};
}

// The visible popup menu of a process, none while it shows none.
HWND shownPopupOf(DWORD process) {
  struct search {
    DWORD process;
    HWND found;
  } state{process, nullptr};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto& s = *reinterpret_cast<search*>(context);
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s.process && std::wstring_view(name) == L"#32768" && IsWindowVisible(window)) {
          s.found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&state));
  return state.found;
}

// The tray icon's window of a process: the framework's one message-only window of its class.
HWND trayWindowOf(DWORD process) {
  for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"FenroWebviewWindow", nullptr);
       window != nullptr;
       window = FindWindowExW(HWND_MESSAGE, window, L"FenroWebviewWindow", nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == process) return window;
  }
  return nullptr;
}

// Chooses the tray menu's last item, "Quit Koravel", as a user does: the message the shell sends
// the icon's window for a right click opens the menu, whose loop reads the keys from the window's
// queue. Fails the test, closing a menu left open, when it cannot.
void quitFromTray(DWORD process) {
  HWND tray = nullptr;
  ASSERT_TRUE(eventually([&] { return (tray = trayWindowOf(process)) != nullptr; }, 30s))
      << "the program has no tray window";
  // The icon's callback message (WM_USER + 1) with the event in the low word.
  ASSERT_TRUE(PostMessageW(tray, WM_USER + 1, 0, MAKELPARAM(WM_CONTEXTMENU, 1)));
  ASSERT_TRUE(eventually([&] { return shownPopupOf(process) != nullptr; }, 30s))
      << "the tray menu did not open";
  // Up from no selection chooses the last item.
  for (const WPARAM key : {VK_UP, VK_RETURN}) {
    PostMessageW(tray, WM_KEYDOWN, key, 0);
    PostMessageW(tray, WM_KEYUP, key, 0xC0000000);
  }
  if (!eventually([&] { return shownPopupOf(process) == nullptr; })) {
    PostMessageW(tray, WM_CANCELMODE, 0, 0);
    FAIL() << "the tray menu did not close on its keys";
  }
}

// Opens the tray menu and chooses an item by keys once it shows, as quitFromTray does. `keys` lead
// from no selection to the item (up from none is the last item, down the first). False when the
// menu did not show or did not close.
bool chooseInTrayMenu(DWORD process, HWND tray, std::initializer_list<WPARAM> keys) {
  PostMessageW(tray, WM_USER + 1, 0, MAKELPARAM(WM_CONTEXTMENU, 1));
  if (!eventually([&] { return shownPopupOf(process) != nullptr; }, 10s)) return false;
  for (const WPARAM key : keys) {
    PostMessageW(tray, WM_KEYDOWN, key, 0);
    PostMessageW(tray, WM_KEYUP, key, 0xC0000000);
  }
  PostMessageW(tray, WM_KEYDOWN, VK_RETURN, 0);
  PostMessageW(tray, WM_KEYUP, VK_RETURN, 0xC0000000);
  if (eventually([&] { return shownPopupOf(process) == nullptr; }, 10s)) return true;
  PostMessageW(tray, WM_CANCELMODE, 0, 0);
  return false;
}

// The process's top-level window titled `title`, none while it has none.
HWND windowTitled(DWORD process, std::wstring_view title) {
  for (HWND window : topLevelWindows(process, false)) {
    if (titleOf(window) == title) return window;
  }
  return nullptr;
}

// A visible top-level window of the process other than its popup menus; none while it shows none.
HWND shownWindowOf(DWORD process) {
  for (HWND window : topLevelWindows(process, true)) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring_view(name) != L"#32768") return window;
  }
  return nullptr;
}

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

TEST_F(ProgramOnService, ShowsTheServicesPageWithItsUnreadCountsAndEndsWhenWindowsAsksItToClose) {
  // Of eight conversations the second and the sixth are unread; the service counts three unread
  // notifications.
  ASSERT_TRUE(controlService(address, L"reset", R"({"conversations": 8, "notifications": 3})"));
  ASSERT_TRUE(controlService(address, L"count", R"({"unreadCount": 3})"));
  signingInByItself();
  // Asked once, the notification question would stand over the main window.
  writeFile(profile / "settings.json", R"({"notificationChoiceMade": true})");

  std::optional<running> program = start(onService());
  ASSERT_TRUE(program);
  const DWORD id = GetProcessId(program->process.get());
  // The bridge script's session packet, which carries the run's nonce from the injected
  // configuration, names the company: the main window's title follows.
  const bool titled = eventually(
      [&] {
        for (HWND window : topLevelWindows(id, true)) {
          if (titleOf(window) == L"Test Company - Koravel") return true;
        }
        return false;
      },
      90s);
  // Its snapshot of the service's unread state reaches the tray.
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
  bool quitting = false;
  for (const nlohmann::json& record : records) {
    EXPECT_NE(record.value("level", ""), "ERROR") << record.dump();
    // The counts reached the taskbar button too: Wine's real taskbar list took every badge while
    // the program ran. (An update that meets the ended loop on the way out is only logged.)
    quitting = quitting || record.value("msg", "") == "Framework quit requested";
    if (quitting) continue;
    EXPECT_NE(record.value("msg", ""), "App icon badges unavailable") << record.dump();
    EXPECT_NE(record.value("msg", ""), "Could not update app badge") << record.dump();
  }
}

TEST_F(ProgramOnService, QuitFromTheTrayWhileTheNotificationQuestionIsUpEndsTheRun) {
  ASSERT_TRUE(controlService(address, L"reset", R"({"conversations": 2, "notifications": 1})"));
  signingInByItself();
  std::optional<running> program = start(onService());
  ASSERT_TRUE(program);
  const DWORD id = GetProcessId(program->process.get());
  // The first signed-in run asks whether to show notifications. Once the question has the
  // activation: while it still takes it, a menu opened at that moment closes unchosen.
  const bool asked = eventually(
      [&] {
        HWND front = GetForegroundWindow();
        wchar_t name[16] = {};
        GetClassNameW(front, name, 16);
        DWORD owner = 0;
        GetWindowThreadProcessId(front, &owner);
        return owner == id && std::wstring_view(name) == L"#32770" &&
               titleOf(front) == L"Koravel notifications";
      },
      90s);
  ASSERT_TRUE(asked) << "the notification question never showed";
  quitFromTray(id);
  const std::optional<ended> run = finish(*program);
  ASSERT_TRUE(run) << nlohmann::json(recordsSoFar()).dump(1);
  EXPECT_EQ(run->status, 0u) << run->err;
  const std::vector<nlohmann::json> records = logRecords();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const nlohmann::json& r) {
    return r.value("msg", "") == "Exit requested";
  })) << nlohmann::json(records).dump(1);
}

TEST_F(ProgramOnService, KeepsTheLoginWhenQuitFromTheTrayAndStartedAgainWithTheSameProfile) {
  // The signed-out page goes to the login, which sets a readable cookie of the same name too.
  signingInByItself(true);

  // The session checks of this run after the first `from`.
  const auto seenSince = [&](std::size_t from) {
    std::vector<nlohmann::json> seen = sessionsSeen(address);
    seen.erase(seen.begin(), seen.begin() + std::ptrdiff_t(std::min(from, seen.size())));
    return seen;
  };
  // Ends the program as its user does and checks the orderly exit ran to its end.
  std::set<fs::path> earlierLogs;
  const auto quitAndFinish = [&](running& program, std::string_view which) {
    // Once the page has named the company, as a user sees it.
    HWND main = nullptr;
    const bool titled = eventually(
        [&] {
          for (HWND window : topLevelWindows(GetProcessId(program.process.get()), true)) {
            if (titleOf(window) == L"Test Company - Koravel") main = window;
          }
          return main != nullptr;
        },
        90s);
    if (!titled) {
      TerminateProcess(program.process.get(), 1);
      WaitForSingleObject(program.process.get(), 10000);
    }
    ASSERT_TRUE(titled) << which << ": the main window never showed the company";
    quitFromTray(GetProcessId(program.process.get()));
    if (::testing::Test::HasFatalFailure()) {
      TerminateProcess(program.process.get(), 1);
      WaitForSingleObject(program.process.get(), 10000);
      return;
    }
    const std::optional<ended> run = finish(program);
    ASSERT_TRUE(run) << which << ", its log:\n" << nlohmann::json(recordsSoFar()).dump(1);
    EXPECT_EQ(run->status, 0u) << which << "\n" << run->err;
    // The run's own log file: the one not there before it.
    std::vector<nlohmann::json> records;
    for (const auto& entry : fs::directory_iterator(profile / "logs")) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("koravel-") || !name.ends_with(".log") ||
          name.ends_with(".panic.log") || !earlierLogs.insert(entry.path()).second) {
        continue;
      }
      std::istringstream lines(readFile(entry.path()));
      for (std::string line; std::getline(lines, line);) {
        records.push_back(nlohmann::json::parse(line));
      }
    }
    const auto logged = [&](std::string_view message) {
      return std::find_if(records.begin(), records.end(),
                          [&](const nlohmann::json& r) { return r.value("msg", "") == message; });
    };
    const auto exit = logged("Exit requested");
    ASSERT_NE(exit, records.end()) << which;
    EXPECT_EQ(exit->value("reason", ""), "tray menu") << which;
    // The shutdown page answered in time: the final save ran before the framework's quit.
    EXPECT_EQ(logged("Session-save shutdown deadline reached"), records.end()) << which;
    EXPECT_EQ(logged("Session persistence failed"), records.end()) << which;
    ASSERT_FALSE(records.empty()) << which;
    EXPECT_EQ(records.back().value("msg", ""), "Application run returned") << which;
  };

  // Asked once, the notification question would stand over the main window.
  writeFile(profile / "settings.json", R"({"notificationChoiceMade": true})");
  const std::size_t before = sessionsSeen(address).size();
  std::optional<running> first = start(onService());
  ASSERT_TRUE(first);
  nlohmann::json signedIn;
  const bool signs = eventually(
      [&] {
        for (const nlohmann::json& seen : seenSince(before)) {
          if (!seen.value("session", "").empty()) {
            signedIn = seen;
            return true;
          }
        }
        return false;
      },
      90s);
  // From here on a signed-out page stays so: only a kept cookie signs the next run in.
  ASSERT_TRUE(controlService(address, L"sign-in", R"({"auto": false})"));
  ASSERT_NO_FATAL_FAILURE(quitAndFinish(*first, "first run"));
  ASSERT_TRUE(signs) << "the page never signed in";
  const std::string session = signedIn["session"];
  ASSERT_FALSE(signedIn.value("readable", "").empty()) << signedIn.dump();

  const std::size_t between = sessionsSeen(address).size();
  std::optional<running> second = start(onService());
  ASSERT_TRUE(second);
  const bool asked = eventually([&] { return !seenSince(between).empty(); }, 90s);
  ASSERT_NO_FATAL_FAILURE(quitAndFinish(*second, "second run"));
  ASSERT_TRUE(asked) << "the pages of the second run never checked their session";
  for (const nlohmann::json& seen : seenSince(between)) {
    EXPECT_EQ(seen.value("session", ""), session) << seen.dump();
    // The cookie scripts can read ended with the first run's browser.
    EXPECT_EQ(seen.value("readable", ""), "") << seen.dump();
  }
}

TEST_F(ProgramOnService, TrayClicksWhileTheShutdownPageSavesShowNoWindow) {
  signingInByItself();
  // Asked once, the notification question would stand over the main window.
  writeFile(profile / "settings.json", R"({"notificationChoiceMade": true})");
  std::optional<running> program = start(onService());
  ASSERT_TRUE(program);
  const DWORD id = GetProcessId(program->process.get());
  HWND main = nullptr;
  ASSERT_TRUE(eventually(
      [&] { return (main = windowTitled(id, L"Test Company - Koravel")) != nullptr; }, 90s))
      << "the main window never showed the company";
  HWND tray = nullptr;
  ASSERT_TRUE(eventually([&] { return (tray = trayWindowOf(id)) != nullptr; }, 30s))
      << "the program has no tray window";
  // Closed to the tray: from here on no window of the program is on screen.
  PostMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(eventually([&] { return shownWindowOf(id) == nullptr; }, 30s));

  // "Quit Koravel", then "Open Koravel" and "Settings…" right behind it, while the exit hides the
  // windows and the shutdown page saves the login.
  ASSERT_TRUE(chooseInTrayMenu(id, tray, {VK_UP})) << "Quit Koravel";
  const bool opened = chooseInTrayMenu(id, tray, {VK_DOWN});
  const bool settings = chooseInTrayMenu(id, tray, {VK_UP, VK_UP, VK_UP});
  HWND shown = nullptr;
  while (WaitForSingleObject(program->process.get(), 1) == WAIT_TIMEOUT && shown == nullptr) {
    shown = shownWindowOf(id);
  }
  const std::wstring title = shown != nullptr ? titleOf(shown) : L"";
  const std::optional<ended> run = finish(*program);
  ASSERT_TRUE(run);
  EXPECT_TRUE(opened && settings) << "the later clicks came after the end of the run";
  EXPECT_EQ(shown, nullptr) << "shown while quitting: " << w32::WideToUtf8(title);
  EXPECT_EQ(run->status, 0u) << run->err;
  const std::vector<nlohmann::json> records = logRecords();
  const auto logged = [&](std::string_view message) {
    return std::count_if(records.begin(), records.end(),
                         [&](const nlohmann::json& r) { return r.value("msg", "") == message; });
  };
  EXPECT_EQ(logged("Exit requested"), 1) << nlohmann::json(records).dump(1);
  EXPECT_EQ(logged("Main window requested"), 1) << "only the start's";
}

TEST_F(ProgramOnService, TheEndOfTheWindowsSessionKeepsTheWindowsPlaceAndTheLogin) {
  signingInByItself();
  writeFile(profile / "settings.json", R"({"notificationChoiceMade": true})");
  const std::size_t before = sessionsSeen(address).size();
  std::optional<running> first = start(onService());
  ASSERT_TRUE(first);
  const DWORD id = GetProcessId(first->process.get());
  HWND main = nullptr;
  ASSERT_TRUE(eventually(
      [&] { return (main = windowTitled(id, L"Test Company - Koravel")) != nullptr; }, 90s))
      << "the main window never showed the company";
  std::string session;
  ASSERT_TRUE(eventually(
      [&] {
        const std::vector<nlohmann::json> seen = sessionsSeen(address);
        for (std::size_t i = before; i < seen.size(); ++i) {
          if (!seen[i].value("session", "").empty()) session = seen[i]["session"];
        }
        return !session.empty();
      },
      30s));
  // From here on only a kept cookie signs a run in.
  ASSERT_TRUE(controlService(address, L"sign-in", R"({"auto": false})"));

  // Windows asks every top-level window, the hidden ones too, and then tells each.
  const auto endSession = [&](BOOL ending) {
    for (HWND window : topLevelWindows(id, false)) {
      DWORD_PTR agreed = 0;
      if (SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000,
                              &agreed) != 0) {
        EXPECT_EQ(agreed, DWORD_PTR{TRUE}) << w32::WideToUtf8(titleOf(window));
      }
    }
    for (HWND window : topLevelWindows(id, false)) {
      DWORD_PTR ignored = 0;
      SendMessageTimeoutW(window, WM_ENDSESSION, ending, ENDSESSION_LOGOFF, SMTO_NORMAL, 15000,
                          &ignored);
    }
  };
  // Another program refused: the session goes on, and so does the program.
  endSession(FALSE);
  EXPECT_EQ(WaitForSingleObject(first->process.get(), 0), WAIT_TIMEOUT);
  EXPECT_TRUE(IsWindowVisible(main));

  // Moved and ended before its move's own save is due.
  const RECT moved{60, 40, 60 + 900, 40 + 600};
  ASSERT_TRUE(SetWindowPos(main, nullptr, moved.left, moved.top, moved.right - moved.left,
                           moved.bottom - moved.top, SWP_NOZORDER | SWP_NOACTIVATE));
  endSession(TRUE);
  const std::optional<ended> run = finish(*first);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 0u) << run->err;
  const std::vector<nlohmann::json> records = logRecords();
  const auto logged = [&](std::string_view message) {
    return std::any_of(records.begin(), records.end(),
                       [&](const nlohmann::json& r) { return r.value("msg", "") == message; });
  };
  EXPECT_TRUE(logged("Windows session ending")) << nlohmann::json(records).dump(1);
  // The save may outlast its few seconds on a loaded machine (two cores with a build beside, under
  // Wine); the program then says so and ends all the same. What counts is what the next run finds.
  EXPECT_FALSE(logged("Session persistence failed"));
  EXPECT_FALSE(logged("Exit requested")) << "the session's end is not the client's exit";
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().value("msg", ""), "Application run returned");

  const std::size_t between = sessionsSeen(address).size();
  std::optional<running> second = start(onService());
  ASSERT_TRUE(second);
  const DWORD again = GetProcessId(second->process.get());
  RECT placed{};
  const bool inPlace = eventually(
      [&] {
        HWND window = windowTitled(again, L"Test Company - Koravel");
        return window != nullptr && IsWindowVisible(window) && GetWindowRect(window, &placed) &&
               EqualRect(&placed, &moved);
      },
      90s);
  const bool checked = eventually([&] { return sessionsSeen(address).size() > between; }, 30s);
  for (HWND window : topLevelWindows(again, false)) PostMessageW(window, WM_CLOSE, 0, 0);
  const std::optional<ended> secondRun = finish(*second);
  EXPECT_TRUE(inPlace) << "placed at " << placed.left << "," << placed.top << " "
                       << placed.right - placed.left << "x" << placed.bottom - placed.top;
  ASSERT_TRUE(checked) << "the pages of the second run never checked their session";
  const std::vector<nlohmann::json> seen = sessionsSeen(address);
  for (std::size_t i = between; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].value("session", ""), session) << seen[i].dump();
  }
  ASSERT_TRUE(secondRun);
  EXPECT_EQ(secondRun->status, 0u) << secondRun->err;
}

}  // namespace
