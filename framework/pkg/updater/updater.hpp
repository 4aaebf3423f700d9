#pragma once

// The self-updater, bound to the application through its host: it asks its providers for a newer
// release, downloads, verifies and stages it, hands the swap to the update helper and quits, and
// reports every step as "fenro:updater:..." events, which its window shows. It starts, and in a
// product without a release source stays, unconfigured.
//
//   updater.Init({.CurrentVersion = "1.4.0", .Providers = {feed}, .PublicKey = key});
//   updater.CheckAndInstall(ctx);  // opens the window; the user's choices drive the rest

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/conc/guarded.hpp"
#include "framework/pkg/conc/queue.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/updater/config.hpp"
#include "framework/pkg/updater/errors.hpp"
#include "framework/pkg/updater/host.hpp"
#include "framework/pkg/updater/states.hpp"
#include "framework/pkg/updater/steps.hpp"
#include "framework/pkg/updater/task_gate.hpp"
#include "framework/pkg/updater/types.hpp"
#include "framework/pkg/updater/window_session.hpp"

namespace fenro::updater {

class Updater {
 public:
  Updater(std::shared_ptr<Host> host, InstallSteps steps);
  // Stops the periodic check, stops listening to the window's page and waits for the work it
  // started.
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Once; a configuration that fails its checks changes nothing and may be given again.
  [[nodiscard]] Result<void> Init(Config config);
  // The release found, none when there is nothing newer (or only the skipped version).
  [[nodiscard]] Result<std::optional<Release>> Check(const conc::Context& ctx);
  // Downloads, verifies and stages the pending release. A second call while one runs fails at
  // once with ErrDownloadInProgress.
  [[nodiscard]] Result<void> DownloadAndInstall(const conc::Context& ctx);
  // Opens a new window session (closing the previous one), checks, and installs what it found.
  [[nodiscard]] Result<void> CheckAndInstall(const conc::Context& ctx);
  // Starts the update helper for the staged release and quits the application once it is ready.
  [[nodiscard]] Result<void> Restart(const conc::Context& ctx);

  [[nodiscard]] State GetState() const;
  [[nodiscard]] std::string CurrentVersion() const;
  // The staged, verified new executable (or unpacked entry); empty before an installation.
  [[nodiscard]] std::filesystem::path DownloadedPath() const;
  [[nodiscard]] std::string SkippedVersion() const;
  // A later check that finds this version reports no update; empty clears it.
  void SkipVersion(std::string version);
  // Waits for a running periodic check to finish; does nothing without a periodic task.
  void StopPeriodicCheck();

  [[nodiscard]] const std::shared_ptr<Host>& host() const { return host_; }

 private:
  struct fields {
    std::shared_ptr<const Config> cfg;
    State state = StateUnconfigured;
    std::string current;
    std::optional<Release> pending;
    std::filesystem::path resolved;
    std::filesystem::path stagingDir;
    std::vector<std::uint8_t> lastDigest;
    std::string skipped;
    conc::CancelFunc periodicCancel;
    std::optional<conc::Queue<conc::Unit>> periodicDone;
  };

  [[nodiscard]] std::shared_ptr<const Config> config() const;
  void emit(const std::string& name, std::vector<nlohmann::json> values = {});
  void transition(const State& state);
  // The state was changed (under mu_, with what changed beside it): the window follows.
  void resizeFor(const State& state);
  [[nodiscard]] bool shouldSkip(const std::string& version) const;
  Result<void> fail(const Stage& stage, const std::string& provider, Error err);
  void discardStaging();
  void runPeriodic(conc::Context ctx, conc::Duration interval, conc::Queue<conc::Unit> done);

  // The window session (window_session.cpp).
  windowSession openSession(const conc::Context& ctx);
  void closeWindow();
  void handleSkip();
  void replayStateSnapshot();
  // Runs `work` on a task of its own while the updater lives.
  void spawnGuarded(std::function<void()> work);
  // A page-event listener that reaches the updater only while it lives.
  EventCallback guarded(std::function<void()> action);
  // The same, heard only from the page of the window named `window`.
  EventCallback fromWindow(const char* event, std::string window, std::function<void()> action);

  friend std::unique_ptr<Updater> New(std::shared_ptr<Host> host);

  std::shared_ptr<Host> host_;
  // Written once, by the Init that configures the updater, before any step can run.
  InstallSteps steps_;
  // The system's own steps are bound by Init, the only way to a state that runs them: a program
  // that configures no updater then links neither the download's digest nor the signature checks.
  bool platformStepsAtInit_ = false;
  conc::Guarded<fields> mu_;
  std::mutex dlMu_;
  conc::Guarded<std::optional<windowSession>, std::mutex> sessMu_;
  std::shared_ptr<taskGate> gate_ = std::make_shared<taskGate>();
};

// An updater bound to the host, with this system's installation steps.
[[nodiscard]] std::unique_ptr<Updater> New(std::shared_ptr<Host> host);
// The same with the steps an installation and a restart run.
[[nodiscard]] std::unique_ptr<Updater> New(std::shared_ptr<Host> host, InstallSteps steps);

}  // namespace fenro::updater
