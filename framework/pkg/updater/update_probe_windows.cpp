// A tiny program in two builds ("old" and "new", UPDATE_PROBE_BUILD) for the helper's tests under
// Wine. Every start passes the helper-mode check first, as a program on the framework does; a
// normal start appends its build's name to the file UPDATE_PROBE_MARKER names and ends. With
// UPDATE_PROBE_RESTART naming a staged executable it restarts into it through the helper instead;
// with UPDATE_PROBE_JOB set it writes the limit flags of the job it runs in ("no job" outside one).

#include <windows.h>

#include <string>

#include "framework/pkg/updater/helper_mode.hpp"
#include "framework/pkg/updater/restart.hpp"
#include "framework/pkg/updater/windows_files_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace {

class probeHost final : public fenro::updater::Host {
 public:
  bool quit = false;
  bool Emit(const std::string&, std::vector<nlohmann::json>) override { return false; }
  std::function<void()> OnEvent(const std::string&,
                                std::function<void(const nlohmann::json&)>) override {
    return [] {};
  }
  std::shared_ptr<fenro::updater::WindowHandle> OpenWindow(
      const fenro::updater::WindowOptions&) override {
    return nullptr;
  }
  void Quit() override { quit = true; }
};

bool appendMarker(const std::string& line) {
  const std::wstring path =
      fenro::w32::MustStringToUTF16(fenro::updater::environmentVariable("UPDATE_PROBE_MARKER"));
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = fenro::updater::writeAll(file, line + "\n").has_value();
  CloseHandle(file);
  return written;
}

}  // namespace

int main() {
  fenro::updater::HandleHelperMode();
  if (!fenro::updater::environmentVariable("UPDATE_PROBE_JOB").empty()) {
    const std::optional<std::uint32_t> limits =
        fenro::updater::platformRestartSystem().jobLimitFlags();
    return appendMarker(limits ? "job " + std::to_string(*limits) : "no job") ? 0 : 1;
  }
  const std::string staged = fenro::updater::environmentVariable("UPDATE_PROBE_RESTART");
  if (staged.empty()) return appendMarker(UPDATE_PROBE_BUILD) ? 0 : 1;

  // The programs started from here must not restart once more.
  SetEnvironmentVariableW(L"UPDATE_PROBE_RESTART", nullptr);
  probeHost host;
  fenro::Result<> restarted =
      fenro::updater::restartThroughHelper(staged, std::chrono::seconds(20), host);
  if (!restarted) {
    (void)appendMarker("restart failed: " + restarted.error().Text());
    return 1;
  }
  return appendMarker(host.quit ? "restarting" : "restarted without quitting") ? 0 : 1;
}
