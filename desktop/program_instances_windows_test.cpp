// The program's process-level behaviour, as real processes against the test service with the
// run's headless browser: one instance per profile, the first run's settings window, closing to
// the tray, the main window's placement across runs, and the client's page scripts in the
// service's page as its user meets them.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/program_windows_testing.hpp"
#include "framework/internal/testsupport/eventually.hpp"
#include "harness/webview2/testing.hpp"
#include "harness/webview2/websocket.hpp"

namespace {

using namespace koravel::program_testing;
using fenro::internal::testsupport::eventually;
using namespace std::chrono_literals;

// A page load takes the real browser: seconds on a loaded machine.
constexpr auto kShowTime = 90s;

// The visible top-level window of a process whose title is `title`; none when it shows none.
std::optional<HWND> visibleWindowTitled(DWORD process, std::wstring_view title) {
  for (HWND window : topLevelWindows(process, true)) {
    if (titleOf(window) == title) return window;
  }
  return std::nullopt;
}

// The main window, titled by the product until the service names its company.
std::optional<HWND> visibleMainWindow(DWORD process) {
  if (auto main = visibleWindowTitled(process, L"Koravel")) return main;
  return visibleWindowTitled(process, L"Test Company - Koravel");
}

bool stillRunning(const HANDLE process) {
  return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

// Asks a run to end as Windows asks a program: each of its top-level windows, hidden ones too.
void askToClose(DWORD process) {
  for (HWND window : topLevelWindows(process, false)) PostMessageW(window, WM_CLOSE, 0, 0);
}

RECT rectOf(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string printed(const RECT& r) {
  return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + "}";
}

// The settings file, read once the program has ended: the program replaces it by a rename, which
// the system refuses while another process has the file open (the program's save is then lost).
nlohmann::json settingsAfterRun(const fs::path& profile) {
  return nlohmann::json::parse(readFile(profile / "settings.json"), nullptr, false);
}

// When the settings file was last written; read without opening it, so that it never stands in
// the way of the program's rename.
std::uint64_t writtenAt(const fs::path& profile) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW((profile / "settings.json").c_str(), GetFileExInfoStandard, &data))
    return 0;
  return (std::uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) |
         data.ftLastWriteTime.dwLowDateTime;
}

// The settings file's saved main-window geometry; null while there is none.
nlohmann::json savedMainWindow(const fs::path& profile) {
  const nlohmann::json settings = settingsAfterRun(profile);
  if (!settings.is_object() || !settings.contains("mainWindow")) return nullptr;
  return settings["mainWindow"];
}

// One DevTools connection to the run's browser, which reaches every page the program's windows
// show: a test drives a page as a user would, through its own script. Made before the program
// starts, it knows the pages open then (a program of a test before may still be leaving) and
// never drives those.
class browserPages {
 public:
  static std::unique_ptr<browserPages> connect(const std::wstring& endpoint) {
    auto socket = standin::webSocket::connect(endpoint);
    if (!socket) {
      ADD_FAILURE() << "cannot reach the browser's DevTools: " << w32::WideToUtf8(socket.error());
      return nullptr;
    }
    std::unique_ptr<browserPages> pages(new browserPages(std::move(*socket)));
    for (const nlohmann::json& info : pages->pageTargets())
      pages->before_.insert(info.value("targetId", ""));
    return pages;
  }

  // Runs `expression` in the one new page titled `title`; its value, or none when no such page
  // is open (or two are, which is a failure of its own).
  std::optional<nlohmann::json> evaluate(std::string_view title, const std::string& expression) {
    std::vector<std::string> titled;
    for (const nlohmann::json& info : pageTargets()) {
      const std::string id = info.value("targetId", "");
      if (info.value("title", "") == title && !before_.contains(id)) titled.push_back(id);
    }
    if (titled.size() > 1 && !toldOfTwins_) {
      toldOfTwins_ = true;
      ADD_FAILURE() << "more than one page titled " << title << ": " << shown();
    }
    if (titled.size() != 1) return std::nullopt;
    const nlohmann::json attached =
        call("Target.attachToTarget", {{"targetId", titled[0]}, {"flatten", true}});
    const std::string session = attached.value("sessionId", "");
    if (session.empty()) return std::nullopt;
    const nlohmann::json evaluated =
        call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
    call("Target.detachFromTarget", {{"sessionId", session}});
    if (!evaluated.contains("result") || evaluated.contains("exceptionDetails"))
      return std::nullopt;
    return evaluated["result"].value("value", nlohmann::json());
  }

  // The pages open now, for a failure's message: their titles and addresses, the old ones marked.
  std::string shown() {
    nlohmann::json listed = nlohmann::json::array();
    for (const nlohmann::json& info : pageTargets()) {
      listed.push_back({{"title", info.value("title", "")},
                        {"url", info.value("url", "").substr(0, 120)},
                        {"before", before_.contains(info.value("targetId", ""))}});
    }
    return listed.dump();
  }

 private:
  explicit browserPages(std::unique_ptr<standin::webSocket> socket) : socket_(std::move(socket)) {}

  // Sends a command and waits for its answer (events and other answers are passed over); the
  // result, empty when the browser refused or the connection ended.
  nlohmann::json call(const std::string& method, nlohmann::json params,
                      const std::string& session = "") {
    const int id = ++lastId_;
    nlohmann::json command{{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) command["sessionId"] = session;
    if (!socket_->send(command.dump())) return nlohmann::json::object();
    while (const std::optional<std::string> message = socket_->receive()) {
      const nlohmann::json answer = nlohmann::json::parse(*message, nullptr, false);
      if (answer.is_object() && answer.value("id", 0) == id)
        return answer.value("result", nlohmann::json::object());
    }
    return nlohmann::json::object();
  }

  std::vector<nlohmann::json> pageTargets() {
    std::vector<nlohmann::json> pages;
    const nlohmann::json targets = call("Target.getTargets", nlohmann::json::object());
    for (const nlohmann::json& info : targets.value("targetInfos", nlohmann::json::array())) {
      if (info.value("type", "") == "page") pages.push_back(info);
    }
    return pages;
  }

  std::unique_ptr<standin::webSocket> socket_;
  int lastId_ = 0;
  std::set<std::string> before_;
  bool toldOfTwins_ = false;
};

// The program against the test service, run after run.
class ProgramProcess : public ProgramOnService {
 protected:
  // The main window is told by the company's name in its title, which the bridge script reads
  // from the signed-in session: the service's pages sign in by themselves, and a profile's user
  // answered the notification question, which would stand over the main window, in a run before.
  void signedInBefore(const fs::path& folder) {
    signingInByItself();
    writeFile(folder / "settings.json", R"({"notificationChoiceMade": true})");
  }

  // Ends a run that shows its windows as Windows asks it to, and checks that it ended well.
  void closeAndFinish(running& run) {
    askToClose(GetProcessId(run.process.get()));
    const std::optional<ended> result = finish(run);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 0u) << result->err;
  }
};

constexpr std::wstring_view kMainTitle = L"Test Company - Koravel";

TEST_F(ProgramProcess, ClosingHidesToTheTrayASecondLaunchShowsItAndAnotherProfileRunsBeside) {
  signedInBefore(profile);
  std::optional<running> first = start(onService());
  ASSERT_TRUE(first);
  const DWORD firstId = GetProcessId(first->process.get());
  std::optional<HWND> main;
  ASSERT_TRUE(
      eventually([&] { return (main = visibleWindowTitled(firstId, kMainTitle)); }, kShowTime));

  // Close to tray is on by default: the window hides and the program keeps running.
  PostMessageW(*main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(eventually([&] { return !IsWindowVisible(*main); }, 30s));
  EXPECT_TRUE(stillRunning(first->process.get()));

  // The same profile: the launch hands over to the running program and ends.
  const std::optional<ended> second = run(onService());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 0u) << second->err;
  EXPECT_TRUE(eventually([&] { return IsWindowVisible(*main) != FALSE; }, 30s))
      << "the first program did not show its main window again";
  EXPECT_TRUE(stillRunning(first->process.get()));
  EXPECT_TRUE(eventually(
      [&] {
        for (const nlohmann::json& record : recordsSoFar())
          if (record.value("msg", "") == "Second launch received") return true;
        return false;
      },
      10s));

  // Another profile: a program of its own beside the first, with its own main window.
  const fs::path other = profile.parent_path() / (profile.filename().wstring() + L"-beside");
  fs::remove_all(other);
  fs::create_directories(other);
  signedInBefore(other);
  std::optional<running> beside = startIn(other, onService());
  ASSERT_TRUE(beside);
  const DWORD besideId = GetProcessId(beside->process.get());
  EXPECT_TRUE(
      eventually([&] { return visibleWindowTitled(besideId, kMainTitle).has_value(); }, kShowTime))
      << "the program of the other profile shows no main window";
  EXPECT_TRUE(stillRunning(first->process.get()));

  closeAndFinish(*beside);
  closeAndFinish(*first);
  std::error_code ignored;
  fs::remove_all(other, ignored);
}

TEST_F(ProgramProcess, WithoutAServerTheSettingsWindowOpensAndSavingOneOpensTheMainWindowOnIt) {
  signedInBefore(profile);
  const std::unique_ptr<browserPages> pages = browserPages::connect(endpoint);
  ASSERT_TRUE(pages);
  std::optional<running> program = start({});
  ASSERT_TRUE(program);
  const DWORD id = GetProcessId(program->process.get());
  EXPECT_TRUE(eventually([&] { return visibleWindowTitled(id, L"Koravel settings").has_value(); },
                         kShowTime));
  EXPECT_FALSE(visibleMainWindow(id).has_value()) << "a main window without a server";

  // As a user: the server typed into the form, the form submitted.
  const std::string submit =
      "(() => { const form = document.getElementById('settings');"
      " if (!form || !window.__koravelUpdateSettings) return false;"
      " document.getElementById('server').value = " +
      nlohmann::json(address).dump() + "; form.requestSubmit(); return true; })()";
  EXPECT_TRUE(eventually(
      [&] { return pages->evaluate("Koravel · App settings", submit) == nlohmann::json(true); },
      kShowTime))
      << "the settings page never took the form; pages: " << pages->shown();

  EXPECT_TRUE(
      eventually([&] { return visibleWindowTitled(id, kMainTitle).has_value(); }, kShowTime))
      << "no main window on the saved server";
  closeAndFinish(*program);
  const nlohmann::json settings = settingsAfterRun(profile);
  ASSERT_TRUE(settings.is_object());
  EXPECT_EQ(settings.value("server", ""), address);
}

TEST_F(ProgramProcess, TheMainWindowsPlacementSurvivesARestartAndComesBackFromAGoneMonitor) {
  const RECT placed{150, 90, 150 + 760, 90 + 580};
  // The user's own server, which a run given another on its command line leaves in the file, and
  // a saved place that leaves the window clear of the work area's edges.
  const RECT savedBefore{100, 80, 100 + 700, 80 + 500};
  writeFile(profile / "settings.json",
            R"({"server": "https://koravel.example", "mainWindow": {"x": 100, "y": 80,)"
            R"( "width": 700, "height": 500, "screen": "1", "positioned": true}})");
  const std::uint64_t written = writtenAt(profile);
  const auto storedServer = [&] {
    const nlohmann::json settings = settingsAfterRun(profile);
    return settings.is_object() ? settings.value("server", "") : std::string();
  };
  {
    std::optional<running> program = start(onService());
    ASSERT_TRUE(program);
    std::optional<HWND> main;
    ASSERT_TRUE(
        eventually([&] { return (main = visibleMainWindow(GetProcessId(program->process.get()))); },
                   kShowTime));
    // Once the program has placed it where it was, as the user drags and sizes it.
    ASSERT_TRUE(eventually([&] { return sameRect(rectOf(*main), savedBefore); }, 30s))
        << printed(rectOf(*main));
    // The placing is saved shortly after; then the move is, before the program is asked to end.
    ASSERT_TRUE(eventually([&] { return writtenAt(profile) != written; }, 30s));
    const std::uint64_t restored = writtenAt(profile);
    SetWindowPos(*main, nullptr, placed.left, placed.top, placed.right - placed.left,
                 placed.bottom - placed.top, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(sameRect(rectOf(*main), placed)) << printed(rectOf(*main));
    EXPECT_TRUE(eventually([&] { return writtenAt(profile) != restored; }, 30s))
        << "the move was not saved";
    closeAndFinish(*program);
    const nlohmann::json saved = savedMainWindow(profile);
    EXPECT_TRUE(saved.is_object() && saved.value("positioned", false) &&
                saved.value("x", 0) == placed.left && saved.value("y", 0) == placed.top &&
                saved.value("width", 0) == placed.right - placed.left &&
                saved.value("height", 0) == placed.bottom - placed.top)
        << saved.dump();
    EXPECT_EQ(storedServer(), "https://koravel.example");
  }
  // The next run opens it where it was: shown first where the system puts a new window, then
  // placed.
  const auto placedInNextRun = [&](const std::function<bool(const RECT&)>& wanted) {
    std::optional<running> program = start(onService());
    if (!program) return std::string("no run");
    std::optional<HWND> main;
    std::string seen = "no main window";
    if (eventually([&] { return (main = visibleMainWindow(GetProcessId(program->process.get()))); },
                   kShowTime)) {
      seen = eventually([&] { return wanted(rectOf(*main)); }, 30s) ? "" : printed(rectOf(*main));
    }
    closeAndFinish(*program);
    return seen;
  };
  EXPECT_EQ(placedInNextRun([&](const RECT& r) { return sameRect(r, placed); }), "");

  // Saved on a monitor that is gone, far off every screen there is: it comes back on one, in its
  // saved size.
  writeFile(profile / "settings.json", nlohmann::json{{"mainWindow",
                                                       {{"x", 6000},
                                                        {"y", 4200},
                                                        {"width", 700},
                                                        {"height", 520},
                                                        {"screen", "987654321"},
                                                        {"positioned", true}}}}
                                           .dump());
  EXPECT_EQ(placedInNextRun([](const RECT& r) {
              const HMONITOR monitor = MonitorFromRect(&r, MONITOR_DEFAULTTONULL);
              MONITORINFO info{.cbSize = sizeof(MONITORINFO)};
              return monitor != nullptr && GetMonitorInfoW(monitor, &info) &&
                     r.left >= info.rcWork.left && r.top >= info.rcWork.top &&
                     r.right <= info.rcWork.right && r.bottom <= info.rcWork.bottom &&
                     r.right - r.left == 700 && r.bottom - r.top == 520;
            }),
            "");
}

// What the system opens for an http address in this Wine prefix, replaced while a test lives by a
// command that notes each address in `record` instead of starting a browser.
class httpHandlerRecorded {
 public:
  explicit httpHandlerRecorded(const fs::path& record) {
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCommandKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                    &key_, nullptr);
    wchar_t old[2048] = {};
    DWORD size = sizeof(old) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key_, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) ==
        ERROR_SUCCESS) {
      old_ = std::wstring(old);
      oldType_ = type;
    }
    const std::wstring command =
        L"C:\\windows\\system32\\cmd.exe /c echo %1>>\"" + record.wstring() + L"\"";
    written_ =
        RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  httpHandlerRecorded(const httpHandlerRecorded&) = delete;
  httpHandlerRecorded& operator=(const httpHandlerRecorded&) = delete;
  ~httpHandlerRecorded() {
    if (old_) {
      RegSetValueExW(key_, nullptr, 0, oldType_, reinterpret_cast<const BYTE*>(old_->c_str()),
                     static_cast<DWORD>((old_->size() + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key_, nullptr);
    }
    RegCloseKey(key_);
  }

  [[nodiscard]] bool written() const { return written_; }

 private:
  static constexpr const wchar_t* kCommandKey = L"Software\\Classes\\http\\shell\\open\\command";
  HKEY key_ = nullptr;
  std::optional<std::wstring> old_;
  DWORD oldType_ = REG_SZ;
  bool written_ = false;
};

TEST_F(ProgramProcess, InTheServicesPageTheOverlayClearsATabOpensAndClosesAndAnOutsideLinkGoesOut) {
  signedInBefore(profile);
  const fs::path record = profile.parent_path() / (profile.filename().wstring() + L"-opened.txt");
  fs::remove(record);
  const httpHandlerRecorded handler(record);
  ASSERT_TRUE(handler.written());
  const std::unique_ptr<browserPages> pages = browserPages::connect(endpoint);
  ASSERT_TRUE(pages);
  std::optional<running> program = start(onService());
  ASSERT_TRUE(program);
  const DWORD id = GetProcessId(program->process.get());
  EXPECT_TRUE(
      eventually([&] { return visibleWindowTitled(id, kMainTitle).has_value(); }, kShowTime));
  // In the page as the application drew it, titled by the company.
  const auto inPage = [&](const std::string& expression) {
    return pages->evaluate("Test Company · Koravel", expression).value_or(nlohmann::json());
  };
  // The document-start script's loading overlay has gone once the application drew itself.
  EXPECT_TRUE(eventually(
      [&] {
        return inPage(
                   "document.querySelector('#app > header') !== null && "
                   "document.querySelector('koravel-desktop-loading') === null") == true;
      },
      kShowTime));

  // A link of the service opened with Ctrl held becomes an in-page tab of the bridge script's
  // tab bar (beside the workspace's and the chat's), and its close button closes it again.
  const auto tasksTabs = [&] {
    const nlohmann::json shown = inPage(
        "[...(document.getElementById('koravel-desktop-chrome')?.shadowRoot"
        "?.querySelectorAll('li[data-tab-id]') ?? [])].map((t) => t.textContent)");
    int tasks = 0;
    for (const nlohmann::json& title : shown.is_array() ? shown : nlohmann::json::array())
      tasks += title.is_string() && title.get<std::string>().starts_with("Tasks") ? 1 : 0;
    return tasks;
  };
  // The bridge script comes after the page has drawn itself: its tab bar shows it is there.
  EXPECT_TRUE(eventually(
      [&] {
        return inPage(
                   "(document.getElementById('koravel-desktop-chrome')?.shadowRoot"
                   "?.querySelectorAll('li[data-tab-id]').length ?? 0) > 0") == true;
      },
      kShowTime))
      << "the page: "
      << inPage(
             "({address: location.href, navigation: performance.getEntriesByType('navigation')"
             "[0]?.type, configured: typeof window.__koravelConfig, installed: "
             "window.__koravelInstalled, pending: window.__koravelInstallPending})")
             .dump()
      << "\npages: " << pages->shown()
      << "\nthe run's log: " << nlohmann::json(recordsSoFar()).dump();
  EXPECT_EQ(inPage("document.getElementById('tasks-link').dispatchEvent(new MouseEvent('click', "
                   "{bubbles: true, cancelable: true, ctrlKey: true}))"),
            false)
      << "the bridge script did not take the click";
  EXPECT_TRUE(eventually([&] { return tasksTabs() == 1; }, 30s));
  inPage(
      "[...document.getElementById('koravel-desktop-chrome').shadowRoot"
      ".querySelectorAll('li[data-tab-id]')].find((t) => t.textContent.startsWith('Tasks'))"
      ".querySelector('.close').click()");
  EXPECT_TRUE(eventually([&] { return tasksTabs() == 0; }, 30s));

  // An address off the server goes to what the system opens it with (another loopback origin,
  // which nothing answers, for a handler that would open it after all).
  const std::string outside = "http://localhost:9/koravel-help";
  inPage("(() => { const a = document.createElement('a'); a.href = " +
         nlohmann::json(outside).dump() + "; document.body.append(a); a.click(); })()");
  EXPECT_TRUE(eventually([&] { return readFile(record).find(outside) != std::string::npos; }, 30s))
      << "opened: " << readFile(record);

  closeAndFinish(*program);
  std::error_code ignored;
  fs::remove(record, ignored);
}

}  // namespace
