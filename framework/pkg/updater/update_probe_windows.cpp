// A tiny program in two builds ("old" and "new", UPDATE_PROBE_BUILD) for the helper's tests under
// Wine. Every start passes the helper-mode check first, as a program on the framework does; a
// normal start appends its build's name to the file UPDATE_PROBE_MARKER names and ends. With
// UPDATE_PROBE_RESTART naming a staged executable it restarts into it through the helper instead;
// with UPDATE_PROBE_JOB set it writes the limit flags of the job it runs in ("no job" outside one).
// With UPDATE_PROBE_UPDATE naming a zip it installs that as release "2" (its SHA-256 digest in hex
// in UPDATE_PROBE_DIGEST) through the updater's real steps, writes the events it saw, and restarts.

#include <windows.h>

#include <string>

#include "framework/pkg/updater/helper_mode.hpp"
#include "framework/pkg/updater/restart.hpp"
#include "framework/pkg/updater/updater.hpp"
#include "framework/pkg/updater/windows_files_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace {

namespace updater = fenro::updater;

class probeHost final : public fenro::updater::Host {
 public:
  bool quit = false;
  // The names of the events, less the "fenro:updater:" they share, joined by commas.
  std::string events;
  bool Emit(const std::string& name, std::vector<nlohmann::json>) override {
    if (!events.empty()) events += ",";
    events += name.substr(name.rfind(':') + 1);
    return false;
  }
  std::function<void()> OnEvent(const std::string&, fenro::updater::EventCallback) override {
    return [] {};
  }
  std::shared_ptr<fenro::updater::WindowHandle> OpenWindow(
      const fenro::updater::WindowOptions&) override {
    return nullptr;
  }
  void Quit() override { quit = true; }
  void Debug(const std::string&) override {}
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

// Answers with release "2" and serves its zip from a file.
class zipFeed final : public updater::Provider {
 public:
  zipFeed(std::string path, std::vector<std::uint8_t> digest)
      : path_(std::move(path)), digest_(std::move(digest)) {}
  fenro::Result<std::optional<updater::Release>> Check(const fenro::conc::Context&,
                                                       const updater::CheckRequest&) override {
    updater::Release release;
    release.Version = "2";
    release.Artifact.Filename = "Koravel-2.zip";
    release.Verification = updater::Verification{.DigestAlgo = "sha256", .Digest = digest_};
    return release;
  }
  fenro::Result<void> Download(const fenro::conc::Context&, const updater::Release&,
                               updater::Writer& out,
                               const updater::ProgressFunc& progress) override {
    fenro::Result<std::optional<std::string>> read =
        updater::readWholeFile(fenro::w32::MustStringToUTF16(path_));
    if (!read) return std::unexpected(read.error());
    if (!*read) return std::unexpected(fenro::Error("probe: no file " + path_));
    const std::vector<std::uint8_t> bytes((*read)->begin(), (*read)->end());
    fenro::Result<std::size_t> wrote = out.Write(bytes);
    if (!wrote) return std::unexpected(wrote.error());
    const auto total = static_cast<std::int64_t>(bytes.size());
    progress(total, total);
    return {};
  }
  [[nodiscard]] std::string Name() const override { return "zip"; }

 private:
  std::string path_;
  std::vector<std::uint8_t> digest_;
};

std::vector<std::uint8_t> fromHex(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

int updateAndRestart(const std::string& zip) {
  auto host = std::make_shared<probeHost>();
  auto feed =
      std::make_shared<zipFeed>(zip, fromHex(updater::environmentVariable("UPDATE_PROBE_DIGEST")));
  auto updating = updater::New(host);
  fenro::Result<void> done = updating->Init({.CurrentVersion = "1",
                                             .Providers = {feed},
                                             .HelperReadyTimeout = std::chrono::seconds(20),
                                             .Window = updater::windowNoneType{}});
  if (done) done = updating->CheckAndInstall(fenro::conc::Background());
  if (done) done = updating->Restart(fenro::conc::Background());
  if (!done) {
    (void)appendMarker("update failed: " + done.error().Text() + " after " + host->events);
    return 1;
  }
  return appendMarker(host->events + "\n" +
                      (host->quit ? "restarting" : "restarted without quitting"))
             ? 0
             : 1;
}

}  // namespace

int main() {
  fenro::updater::HandleHelperMode();
  if (!fenro::updater::environmentVariable("UPDATE_PROBE_JOB").empty()) {
    const std::optional<std::uint32_t> limits =
        fenro::updater::platformRestartSystem().jobLimitFlags();
    return appendMarker(limits ? "job " + std::to_string(*limits) : "no job") ? 0 : 1;
  }
  if (const std::string zip = updater::environmentVariable("UPDATE_PROBE_UPDATE"); !zip.empty()) {
    SetEnvironmentVariableW(L"UPDATE_PROBE_UPDATE", nullptr);
    return updateAndRestart(zip);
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
