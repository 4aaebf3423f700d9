/*
 * Covers the updater's construction, shutdown and simple accessors. Fields shared between threads
 * sit behind mu_, and the getters return copies, so no caller holds the lock afterwards. Shutdown
 * ends the sources of new work first, then waits at the gate for work already inside.
 */
#include "framework/pkg/updater/updater.hpp"

#include <utility>

namespace fenro::updater {

Updater::Updater(std::shared_ptr<Host> host, InstallSteps steps)
    : host_(std::move(host)), steps_(std::move(steps)) {}

Updater::~Updater() {
  StopPeriodicCheck();
  // The application closes its windows itself as it ends; only the page-event listeners go.
  if (auto session = std::exchange(*sessMu_.Lock(), std::nullopt)) {
    for (auto& remove : session->cancel) remove();
  }
  gate_->closeAndWait();
}

std::unique_ptr<Updater> New(std::shared_ptr<Host> host) {
  auto updater = New(std::move(host), InstallSteps{});
  updater->platformStepsAtInit_ = true;
  return updater;
}

std::unique_ptr<Updater> New(std::shared_ptr<Host> host, InstallSteps steps) {
  return std::make_unique<Updater>(std::move(host), std::move(steps));
}

// Takes both handles out under the lock but waits after releasing it, since a running check needs
// mu_ to finish. A later call finds no cancel function and returns at once, even if the first is
// still waiting.
void Updater::StopPeriodicCheck() {
  conc::CancelFunc cancel;
  std::optional<conc::Queue<conc::Unit>> done;
  {
    auto f = mu_.Lock();
    cancel = std::exchange(f->periodicCancel, nullptr);
    done = std::exchange(f->periodicDone, std::nullopt);
  }
  if (!cancel) return;
  cancel();
  (void)done->Receive();
}

std::shared_ptr<const Config> Updater::config() const {
  return mu_.RLock()->cfg;
}

State Updater::GetState() const {
  return mu_.RLock()->state;
}

std::string Updater::CurrentVersion() const {
  return mu_.RLock()->current;
}

std::filesystem::path Updater::DownloadedPath() const {
  return mu_.RLock()->resolved;
}

std::string Updater::SkippedVersion() const {
  return mu_.RLock()->skipped;
}

void Updater::SkipVersion(std::string version) {
  mu_.Lock()->skipped = std::move(version);
}

}  // namespace fenro::updater
