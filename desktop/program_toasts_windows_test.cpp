// The program's toasts, as a user meets them: a notification the service publishes to the signed-in
// user becomes, through the bridge script's real-time connection, a toast in the stand-in action
// centre of the program's process (recorded to a file for the test), and a click on it, made by
// this process through the program's registered COM activator as Windows makes it, opens the
// notification's page in the main window.

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/program_windows_testing.hpp"
#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/services/notifications/toast_component_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "harness/toasts/testing.hpp"
#include "harness/webview2/testing.hpp"

namespace {

namespace fs = std::filesystem;
namespace w32 = fenro::w32;
namespace standin = ::harness::webview2;
namespace toastPlatform = ::harness::toasts;
using fenro::internal::testsupport::eventually;
using namespace std::chrono_literals;

using namespace koravel::program_testing;

// The toasts the program's stand-in platform recorded so far.
std::vector<nlohmann::json> toastsRecorded(const fs::path& record) {
  std::vector<nlohmann::json> toasts;
  std::ifstream in(record, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    nlohmann::json toast = nlohmann::json::parse(line, nullptr, false);
    if (toast.is_object()) toasts.push_back(std::move(toast));
  }
  return toasts;
}

// The addresses of the pages the run's browser shows now, from its DevTools list.
std::vector<std::string> browserPages(const std::wstring& endpoint) {
  // ws://127.0.0.1:PORT/devtools/browser/ID
  const std::string text = w32::WideToUtf8(endpoint);
  const std::size_t host = text.find("127.0.0.1:");
  if (host == std::string::npos) return {};
  const std::size_t slash = text.find('/', host);
  const std::string origin = "http://" + text.substr(host, slash - host);
  const std::optional<std::string> answer = serviceRequest(origin, L"GET", L"/json/list", "");
  std::vector<std::string> pages;
  if (!answer) return pages;
  const nlohmann::json list = nlohmann::json::parse(*answer, nullptr, false);
  if (!list.is_array()) return pages;
  for (const nlohmann::json& target : list) {
    if (target.value("type", "") == "page") pages.push_back(target.value("url", ""));
  }
  return pages;
}

// The signed-in user's own notification channel at the test service.
constexpr std::string_view kNotifications = "private:notification.user.dTE";

// How many real-time connections of the test service listen on `channel`.
int subscribers(std::string_view address, std::string_view channel) {
  const std::optional<std::string> answer =
      serviceRequest(address, L"GET", L"/control/realtime", "");
  if (!answer) return 0;
  const nlohmann::json state = nlohmann::json::parse(*answer, nullptr, false);
  if (!state.is_object() || !state["subscriptions"].is_object()) return 0;
  return state["subscriptions"].value(std::string(channel), 0);
}

struct comApartment {
  comApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~comApartment() { CoUninitialize(); }
};

// Named for the programs this process starts while it lives; this process's own toasts go
// unrecorded again after.
struct toastRecordNamed {
  explicit toastRecordNamed(const fs::path& file) {
    SetEnvironmentVariableW(L"HARNESS_TOASTS_RECORD", file.c_str());
  }
  ~toastRecordNamed() { SetEnvironmentVariableW(L"HARNESS_TOASTS_RECORD", nullptr); }
};

TEST_F(ProgramOnService, ANoticeBecomesAToastWhoseClickOpensTheNoticesPageInTheMainWindow) {
  toastPlatform::installToastPlatform();
  const comApartment apartment;
  const fs::path record = profile.parent_path() / (profile.filename().wstring() + L"-toasts.jsonl");
  fs::remove(record);
  // The user said yes to notifications in an earlier run.
  writeFile(profile / "settings.json",
            nlohmann::json{{"notifications", true}, {"notificationChoiceMade", true}}.dump());

  const std::string path =
      "/test-company/notifications/toast-" + std::to_string(GetCurrentProcessId());
  // Notices are a signed-in user's: the page signs in first.
  signingInByItself();

  std::optional<running> program;
  {
    const toastRecordNamed recording(record);
    program = start(onService());
  }
  ASSERT_TRUE(program);
  const DWORD id = GetProcessId(program->process.get());
  // Once the bridge script listens on the user's notification channel, the service publishes a new
  // notification there, as it does when a colleague mentions the user.
  const bool listening = eventually([&] { return subscribers(address, kNotifications) > 0; }, 90s);
  EXPECT_TRUE(listening) << "the bridge script never subscribed to " << kNotifications;
  if (listening) {
    EXPECT_TRUE(controlService(address, L"notifications",
                               nlohmann::json{{"title", "Quarterly review"},
                                              {"body", "<p><b>Ada</b> mentioned you</p>"},
                                              {"linkUrl", path}}
                                   .dump()));
  }
  const bool toasted =
      listening && eventually([&] { return !toastsRecorded(record).empty(); }, 60s);

  // The click: the toast, as shown, in this process's action centre, activated as Windows does.
  bool opened = false;
  std::int32_t activated = E_FAIL;
  const std::vector<nlohmann::json> toasts = toastsRecorded(record);
  if (toasted) {
    const std::string appID = toasts.front().value("appID", "");
    const std::string xml = toasts.front().value("xml", "");
    EXPECT_NE(xml.find("Quarterly review"), std::string::npos) << xml;
    EXPECT_NE(xml.find("Ada mentioned you"), std::string::npos) << xml;
    const toastPlatform::actionCentre centre;
    centre.clear();
    ASSERT_TRUE(fenro::services::notifications::toasts::push(appID, xml).has_value());
    activated = centre.activate(0, -1);
    opened = eventually(
        [&] {
          for (const std::string& page : browserPages(endpoint)) {
            if (page == address + path) return true;
          }
          return false;
        },
        30s);
  }
  for (HWND window : topLevelWindows(id, false)) PostMessageW(window, WM_CLOSE, 0, 0);
  const std::optional<ended> run = finish(*program);
  ASSERT_TRUE(run);
  ASSERT_TRUE(toasted) << "no toast was shown; the log: " << nlohmann::json(logRecords()).dump();
  EXPECT_EQ(toastsRecorded(record).size(), 1u)
      << "one toast per notice, however often the session checks meet it again";
  EXPECT_EQ(activated, S_OK);
  EXPECT_TRUE(opened) << "pages shown: " << nlohmann::json(browserPages(endpoint)).dump();
  EXPECT_EQ(run->status, 0u) << run->err;
  fs::remove(record);
}

}  // namespace
