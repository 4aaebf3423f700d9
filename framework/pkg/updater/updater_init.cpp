// The configuration of an updater, apart from the rest of it: only a program that configures one
// links this, and with it the system's steps, the download's digest and the signature checks.

#include <utility>

#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/updater/updater.hpp"

namespace fenro::updater {

Result<void> Updater::Init(Config config) {
  auto f = mu_.Lock();
  if (f->cfg) return std::unexpected(ErrAlreadyInitialised());
  auto valid = validateConfig(std::move(config));
  if (!valid) return std::unexpected(valid.error());
  auto cfg = std::make_shared<const Config>(std::move(*valid));
  // Every step runs after a look at the configuration under this lock, so it sees these steps.
  if (std::exchange(platformStepsAtInit_, false)) steps_ = PlatformSteps(*host_);
  f->cfg = cfg;
  f->current = cfg->CurrentVersion;
  f->state = StateIdle;
  if (cfg->CheckInterval > conc::Duration::zero()) {
    auto [ctx, cancel] = conc::WithCancel(conc::Background());
    conc::Queue<conc::Unit> done;
    f->periodicCancel = cancel;
    f->periodicDone = done;
    conc::Spawn([this, ctx = ctx, interval = cfg->CheckInterval, done] {
      runPeriodic(ctx, interval, done);
    });
  }
  return {};
}

}  // namespace fenro::updater
