// A small program of the tests that sends toasts under the application name it is given: started
// with --register it registers itself as the application's toast sender and ends; started as the
// registered server command (by COM, for an activation while no instance runs) it serves the
// activation and ends. What it saw goes to a record file as JSON lines: its command line, then the
// response or the error.
//   FENRO_TOAST_SERVER_APP     the application name
//   FENRO_TOAST_SERVER_RECORD  the record file

#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/pkg/application/testing/host_testing.hpp"
#include "framework/pkg/services/notifications/notifications.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace notifications = fenro::services::notifications;
namespace w32 = fenro::w32;

namespace {

// Posted to the main thread once the activation's response is recorded.
constexpr UINT kAnswered = WM_APP;

std::string variable(const wchar_t* name) {
  wchar_t value[1024] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length == 0 || length >= 1024 ? std::string() : w32::WideToUtf8(value);
}

void record(const std::string& file, const nlohmann::json& line) {
  std::ofstream out(std::filesystem::path(w32::MustStringToUTF16(file)),
                    std::ios::app | std::ios::binary);
  out << line.dump() << "\n";
}

}  // namespace

int main() {
  const std::string app = variable(L"FENRO_TOAST_SERVER_APP");
  const std::string file = variable(L"FENRO_TOAST_SERVER_RECORD");
  if (app.empty() || file.empty()) return 2;
  const std::string commandLine = w32::WideToUtf8(GetCommandLineW());
  record(file, {{"commandLine", commandLine}});
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;

  const DWORD mainThread = GetCurrentThreadId();
  auto service = notifications::NotificationService::New();
  service->OnNotificationResponse(
      [file, mainThread](const notifications::NotificationResult& result) {
        if (result.Error) {
          record(file, {{"error", result.Error->Text()}});
        } else {
          record(file, {{"response", result.Response}});
        }
        PostThreadMessageW(mainThread, kAnswered, 0, 0);
      });
  // No application: this thread, which serves the activations, is the main thread.
  auto host = std::make_shared<fenro::application::testing::recordingHost>(app);
  if (auto started = service->ServiceStartup(fenro::conc::Background(), {.Host = host}); !started) {
    record(file, {{"error", started.error().Text()}});
    return 1;
  }
  if (commandLine.find("--register") != std::string::npos) return 0;

  // Serves activations until one was answered, or for a bounded time. COM's own thread sends the
  // reply to the caller only after the call has returned here, so the program serves on for a
  // moment after the answer: ending at once could cut the reply off, and the caller's activation
  // would fail with "the remote procedure call failed".
  SetTimer(nullptr, 0, 20000, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    if (message.message == kAnswered) {
      SetTimer(nullptr, 0, 2000, nullptr);
      continue;
    }
    DispatchMessageW(&message);
  }
  return 0;
}
