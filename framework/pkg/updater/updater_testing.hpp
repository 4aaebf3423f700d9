/*
 * Stands in for the application, the provider and the installation while a test drives the
 * updater. Calls into the recording doubles are logged under a mutex and read back as copies, or
 * drained by the take functions. In the other direction, recordingHost::deliver runs the
 * registered listeners on the calling thread. fakeSteps::steps ties the parts together: it pulls
 * bytes from a Provider, reports through a Host and leaves files on disk. Listeners and functions
 * set by a test run with the double's mutex released, so they may call back into it.
 */
#pragma once

// Doubles for the updater's tests: a host that records what it is asked and hands page events
// to the listeners, a window that records its calls, a provider whose answers a test sets, and
// installation steps that stage real files in a folder of the test's own.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/updater/host.hpp"
#include "framework/pkg/updater/provider.hpp"
#include "framework/pkg/updater/steps.hpp"
#include "framework/pkg/updater/updater.hpp"

namespace fenro::updater::testing {

using nlohmann::json;

struct emitted {
  std::string name;
  std::vector<json> values;
};

class recordingWindow final : public WindowHandle, public WindowSizer {
 public:
  explicit recordingWindow(std::string name = "product-window") : name_(std::move(name)) {}
  void Close() override { record("Close"); }
  bool EmitEvent(const std::string& name, std::vector<json> /*values*/) override {
    record("EmitEvent " + name);
    return false;
  }
  void Show() override { record("Show"); }
  [[nodiscard]] std::string Name() const override { return name_; }
  void SetSize(int width, int height) override {
    record("SetSize " + std::to_string(width) + "x" + std::to_string(height));
  }

  std::vector<std::string> calls() const {
    std::lock_guard guard(mu_);
    return calls_;
  }
  std::vector<std::string> takeCalls() {
    std::lock_guard guard(mu_);
    return std::exchange(calls_, {});
  }

 private:
  void record(std::string call) {
    std::lock_guard guard(mu_);
    calls_.push_back(std::move(call));
  }
  std::string name_;
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

// A window handle that cannot be resized.
class fixedWindow final : public WindowHandle {
 public:
  void Close() override { ++closes; }
  bool EmitEvent(const std::string&, std::vector<json>) override { return false; }
  void Show() override {}
  [[nodiscard]] std::string Name() const override { return "fixed-window"; }
  std::atomic<int> closes{0};
};

class recordingHost final : public Host {
 public:
  // Records only: listeners registered through OnEvent are not run from here, since page events
  // reach them through deliver.
  bool Emit(const std::string& name, std::vector<json> values) override {
    std::lock_guard guard(mu_);
    events_.push_back({name, std::move(values)});
    return false;
  }
  std::function<void()> OnEvent(const std::string& name, EventCallback callback) override {
    std::lock_guard guard(mu_);
    // Ids count up from 1 and are not reused, so the returned function removes just its own
    // registration, and running it twice changes nothing more. It holds a pointer to this host,
    // which must outlive it.
    int id = ++nextListener_;
    listeners_[name].emplace_back(id, std::move(callback));
    return [this, name, id] {
      std::lock_guard guard(mu_);
      auto& list = listeners_[name];
      std::erase_if(list, [id](const auto& entry) { return entry.first == id; });
    };
  }
  std::shared_ptr<WindowHandle> OpenWindow(const WindowOptions& options) override {
    std::lock_guard guard(mu_);
    opened_.push_back(options);
    // The name uses the count before the push, so the first window is "updater-window-0". Both
    // lists grow together, so opened()[i] holds the options of window(i). Closing a window does
    // not take it off the list.
    windows_.push_back(
        std::make_shared<recordingWindow>("updater-window-" + std::to_string(windows_.size())));
    return windows_.back();
  }
  void Quit() override { ++quits; }
  void Debug(const std::string& message) override {
    std::lock_guard guard(mu_);
    debugLines_.push_back(message);
  }

  // A page event as the application delivers it, to every listener of the name, from the page of
  // the window the host opened last (a native event when it opened none).
  void deliver(const std::string& name, const json& data = json()) {
    // Stays empty when no window was opened. The lock below ends with its block because
    // deliverFrom takes the same non-recursive mutex.
    std::string sender;
    {
      std::lock_guard guard(mu_);
      if (!windows_.empty()) sender = windows_.back()->Name();
    }
    deliverFrom(sender, name, data);
  }
  // The same from the page of the window named `sender`.
  void deliverFrom(const std::string& sender, const std::string& name, const json& data = json()) {
    // Copied under the lock and run after it, so a listener may emit, register or unregister from
    // inside its callback. Such changes count from the next delivery: a listener removed by an
    // earlier one still gets this event.
    std::vector<EventCallback> callbacks;
    {
      std::lock_guard guard(mu_);
      for (const auto& [id, callback] : listeners_[name]) callbacks.push_back(callback);
    }
    for (auto& callback : callbacks) callback(data, sender);
  }
  std::vector<std::string> takeDebugLines() {
    std::lock_guard guard(mu_);
    return std::exchange(debugLines_, {});
  }
  std::size_t listenerCount(const std::string& name) {
    std::lock_guard guard(mu_);
    return listeners_[name].size();
  }
  std::size_t allListeners() {
    std::lock_guard guard(mu_);
    std::size_t n = 0;
    for (const auto& [name, list] : listeners_) n += list.size();
    return n;
  }

  std::vector<emitted> events() const {
    std::lock_guard guard(mu_);
    return events_;
  }
  std::vector<emitted> takeEvents() {
    std::lock_guard guard(mu_);
    return std::exchange(events_, {});
  }
  // The names of the events sent so far, progress reports left out.
  std::vector<std::string> takeNames() {
    std::vector<std::string> names;
    for (const auto& e : takeEvents()) {
      if (e.name != "fenro:updater:download-progress") names.push_back(e.name);
    }
    return names;
  }
  std::vector<WindowOptions> opened() const {
    std::lock_guard guard(mu_);
    return opened_;
  }
  // Null for an index past the last opened window. Shared ownership keeps a window's log readable
  // after the updater has let go of it.
  std::shared_ptr<recordingWindow> window(std::size_t i) const {
    std::lock_guard guard(mu_);
    return i < windows_.size() ? windows_[i] : nullptr;
  }

  std::atomic<int> quits{0};

 private:
  mutable std::mutex mu_;
  std::vector<emitted> events_;
  std::map<std::string, std::vector<std::pair<int, EventCallback>>> listeners_;
  std::vector<std::string> debugLines_;
  int nextListener_ = 0;
  std::vector<WindowOptions> opened_;
  std::vector<std::shared_ptr<recordingWindow>> windows_;
};

// A provider whose check answer and download a test sets.
class fakeProvider final : public Provider {
 public:
  using CheckFunc = std::function<Result<std::optional<Release>>(const conc::Context&)>;
  using DownloadFunc =
      std::function<Result<void>(const conc::Context&, Writer&, const ProgressFunc&)>;

  explicit fakeProvider(std::string name) : name_(std::move(name)) {}

  // A check that succeeds without finding a release: an empty optional, not an error. Check falls
  // back to it while no answer is set.
  static Result<std::optional<Release>> nothing(const conc::Context&) { return std::nullopt; }

  void answer(CheckFunc check) {
    std::lock_guard guard(mu_);
    check_ = std::move(check);
  }
  void answerRelease(Release release) {
    answer([release](const conc::Context&) -> Result<std::optional<Release>> { return release; });
  }
  void answerError(std::string text) {
    answer([text](const conc::Context&) -> Result<std::optional<Release>> {
      return std::unexpected(Error(text));
    });
  }
  void download(DownloadFunc fn) {
    std::lock_guard guard(mu_);
    download_ = std::move(fn);
  }
  void rename(std::string name) {
    std::lock_guard guard(mu_);
    name_ = std::move(name);
  }

  Result<std::optional<Release>> Check(const conc::Context& ctx,
                                       const CheckRequest& request) override {
    // The request is recorded before the answer runs, so failed checks count in asked() too.
    // Running a copy outside the lock lets a slow or blocking check leave the provider usable from
    // other threads.
    CheckFunc check;
    {
      std::lock_guard guard(mu_);
      requests.push_back(request);
      check = check_;
    }
    return check ? check(ctx) : nothing(ctx);
  }
  Result<void> Download(const conc::Context& ctx, const Release& /*release*/, Writer& out,
                        const ProgressFunc& progress) override {
    // Copied out so that mu_ is free while the download runs: the progress callback of fakeSteps
    // calls Name(), which locks mu_ again and would deadlock if it were still held.
    DownloadFunc fn;
    {
      std::lock_guard guard(mu_);
      fn = download_;
    }
    if (fn) return fn(ctx, out, progress);
    static const std::vector<std::uint8_t> bytes{'n', 'e', 'w'};
    auto written = out.Write(bytes);
    if (!written) return std::unexpected(written.error());
    progress(3, 3);
    return {};
  }
  [[nodiscard]] std::string Name() const override {
    std::lock_guard guard(mu_);
    return name_;
  }

  std::size_t asked() const {
    std::lock_guard guard(mu_);
    return requests.size();
  }

  std::vector<CheckRequest> requests;

 private:
  mutable std::mutex mu_;
  std::string name_;
  CheckFunc check_;
  DownloadFunc download_;
};

// Writes into a string.
class stringWriter final : public Writer {
 public:
  Result<std::size_t> Write(std::span<const std::uint8_t> bytes) override {
    text.append(bytes.begin(), bytes.end());
    return bytes.size();
  }
  std::string text;
};

// Installation steps that stage real files under `root`: the download writes the provider's bytes
// to "staging-N/.artifact" and reports its start, one progress and its end through the host, as the
// real download does; the restart quits the host; a step given an error fails with it.
struct fakeSteps {
  std::filesystem::path root;
  std::mutex mu;
  // An empty optional lets its step succeed. The steps read these when they run, so a test may set
  // them after steps() has been called.
  std::optional<Error> downloadFails, verifyFails, installFails, restartFails;
  std::vector<std::uint8_t> digest{0xab, 0xcd};
  std::vector<std::filesystem::path> stagingDirs;
  // Verify appends to these and to verifiedWith together, so one index describes the same call in
  // all three.
  std::vector<std::vector<std::uint8_t>> verifiedDigests, verifiedKeys;
  std::vector<std::optional<Verification>> verifiedWith;
  std::vector<std::pair<std::filesystem::path, conc::Duration>> restarts;
  int staging = 0;

  explicit fakeSteps(std::filesystem::path folder) : root(std::move(folder)) {}

  // The returned functions keep a pointer to this object and a reference to the host, so both must
  // outlive them.
  InstallSteps steps(Host& host) {
    InstallSteps s;
    s.Download = [this, &host](const conc::Context& ctx, Provider& provider,
                               const Release& release) -> Result<DownloadedArtifact> {
      host.Emit("fenro:updater:download-started", {nlohmann::json(release)});
      std::filesystem::path dir;
      {
        // The counter gives each download its own folder, "staging-1" first, so a repeated
        // download does not meet the files of an earlier one. The lock is released before the
        // provider runs.
        std::lock_guard guard(mu);
        dir = root / ("staging-" + std::to_string(++staging));
        stagingDirs.push_back(dir);
      }
      std::filesystem::create_directories(dir);
      stringWriter out;
      auto done =
          provider.Download(ctx, release, out, [&](std::int64_t written, std::int64_t total) {
            host.Emit("fenro:updater:download-progress",
                      {nlohmann::json(Progress{written, total, 0, provider.Name()})});
          });
      std::lock_guard guard(mu);
      // The provider's own error wins over downloadFails, which applies only once the provider has
      // finished. Either way the staging folder is removed, while its path stays in stagingDirs.
      if (!done || downloadFails) {
        std::filesystem::remove_all(dir);
        return std::unexpected(done ? *downloadFails : done.error());
      }
      // The temporary stream is closed at the end of this statement, so the file is written out
      // before its completion is reported.
      std::ofstream(dir / ".artifact", std::ios::binary) << out.text;
      host.Emit("fenro:updater:download-complete", {nlohmann::json(release)});
      return DownloadedArtifact{dir / ".artifact", dir, digest};
    };
    s.Verify = [this](std::span<const std::uint8_t> d, const std::optional<Verification>& v,
                      std::span<const std::uint8_t> key) -> Result<void> {
      std::lock_guard guard(mu);
      // Recorded before verifyFails is looked at, so a test can inspect the arguments of a refused
      // check as well.
      verifiedDigests.emplace_back(d.begin(), d.end());
      verifiedKeys.emplace_back(key.begin(), key.end());
      verifiedWith.push_back(v);
      if (verifyFails) return std::unexpected(*verifyFails);
      return {};
    };
    s.Install = [this](const std::filesystem::path& artifact,
                       const Artifact& described) -> Result<std::filesystem::path> {
      std::lock_guard guard(mu);
      if (installFails) return std::unexpected(*installFails);
      // The file is renamed inside its own staging folder: with the filename from release(),
      // "staging-1/.artifact" becomes "staging-1/app.exe". When installFails is set it keeps its
      // first name.
      auto staged = artifact.parent_path() / described.Filename;
      std::filesystem::rename(artifact, staged);
      return staged;
    };
    s.Restart = [this, &host](const conc::Context&, const std::filesystem::path& staged,
                              conc::Duration timeout) -> Result<void> {
      {
        // A failing restart is recorded too, but returns before Quit, so the host's quits count
        // stays as it was. The lock ends before Quit is called.
        std::lock_guard guard(mu);
        restarts.emplace_back(staged, timeout);
        if (restartFails) return std::unexpected(*restartFails);
      }
      host.Quit();
      return {};
    };
    return s;
  }
};

// The size of 3 agrees with the three bytes fakeProvider writes when no download function is set.
inline Release release(std::string version) {
  Release r;
  r.Version = std::move(version);
  r.Artifact.Filename = "app.exe";
  r.Artifact.Size = 3;
  r.Notes = "## New\n- faster";
  return r;
}

}  // namespace fenro::updater::testing
