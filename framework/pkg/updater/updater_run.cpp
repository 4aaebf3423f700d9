// The updater's work once configured: its checks, the installation, the restart and the periodic
// check. Init is the only way to them, and this source is an object of its own outside the unity
// batches: a program that configures no updater links none of it, nor the window session it opens.

#include <system_error>
#include <utility>

#include "framework/pkg/conc/select.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/conc/timer.hpp"
#include "framework/pkg/updater/updater.hpp"

namespace fenro::updater {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// "updater: PREFIX: first; second; ..." naming every failed provider in list order.
Error joinErrors(const std::string& prefix, const std::vector<Error>& errors) {
  if (errors.empty()) return Error(prefix);
  std::string text;
  for (const Error& err : errors) {
    // The separator goes before each message but the first, so two failures read "updater: all
    // providers failed: p0: p0 is down; p1: p1 is down".
    if (!text.empty()) text += "; ";
    text += err.Text();
  }
  return errs::Errorf("updater: {}: {}", prefix, text);
}

Error stepMissing(const char* step) {
  return errs::Errorf("updater: this build has no {} step", step);
}

// The periodic check leaves a running or finished installation alone.
bool periodicMayCheck(const State& state) {
  // StateReady is excluded because a new check could go on to DownloadAndInstall, which discards
  // the staged release first. StateError is not, so the tick after a failure tries again.
  return state != StateChecking && state != StateDownloading && state != StateVerifying &&
         state != StateInstalling && state != StateReady;
}

// The error_code overload keeps a folder that cannot be removed from throwing, so the caller's own
// result stands. An empty path means nothing was staged.
void removeStaging(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

// Init spawns this as a task that runs until ctx is cancelled. The check runs inside the loop, so
// two periodic checks never overlap.
void Updater::runPeriodic(conc::Context ctx, conc::Duration interval,
                          conc::Queue<conc::Unit> done) {
  conc::Ticker ticker(interval);
  bool running = true;
  while (running) {
    conc::Select(conc::OnDone(ctx, [&] { running = false; }),
                 conc::OnReceive(ticker.Ticks(), [&](std::optional<conc::TimePoint>) {
                   if (ctx.Err() || !periodicMayCheck(GetState())) return;
                   (void)CheckAndInstall(ctx);
                   // A tick that fell due during the check is not made up for.
                   (void)ticker.Ticks().TryReceive();
                 }));
  }
  ticker.Stop();
  // Closing the queue comes last, after the final use of the updater's members, so it marks the
  // end of the task.
  done.Close();
}

// The callers below have released mu_ by now, so a host that reads the updater's state from Emit
// does not wait on its own caller.
void Updater::emit(const std::string& name, std::vector<json> values) {
  (void)host_->Emit(name, std::move(values));
}

// The guard is a temporary, so mu_ is released before resizeFor takes sessMu_.
void Updater::transition(const State& state) {
  mu_.Lock()->state = state;
  resizeFor(state);
}

// Copies the handle under sessMu_ and resizes after releasing it; the shared pointer keeps the
// handle alive if the session is replaced meanwhile. With no session the cast of null gives null
// and nothing is resized.
void Updater::resizeFor(const State& state) {
  std::shared_ptr<WindowHandle> handle;
  {
    auto session = sessMu_.Lock();
    if (*session) handle = (*session)->handle;
  }
  if (auto* sizer = dynamic_cast<WindowSizer*>(handle.get())) {
    windowSize size = sizeForState(state);
    sizer->SetSize(size.width, size.height);
  }
}

// The skipped version is empty when no skip is set, so without the first test a release with an
// empty version would count as skipped.
bool Updater::shouldSkip(const std::string& version) const {
  return !version.empty() && version == mu_.RLock()->skipped;
}

// Asks providers in list order. An error moves on to the next, while any other answer ends the
// check, even "no release" or a skipped version.
Result<std::optional<Release>> Updater::Check(const conc::Context& ctx) {
  auto cfg = config();
  if (!cfg) return std::unexpected(ErrNotInitialised());
  transition(StateChecking);
  emit("fenro:updater:check-started");

  const CheckRequest request{cfg->CurrentVersion, cfg->Platform, cfg->Arch};
  std::vector<Error> failures;
  for (const auto& provider : cfg->Providers) {
    auto answer = provider->Check(ctx, request);
    if (!answer) {
      failures.push_back(errs::Wrapf(answer.error(), "{}", provider->Name()));
      continue;
    }
    if (!*answer || shouldSkip((*answer)->Version)) {
      transition(StateUpToDate);
      emit("fenro:updater:no-update");
      return std::nullopt;
    }
    Release release = std::move(**answer);
    // DownloadAndInstall later finds the provider again through this name.
    release.Provider = provider->Name();
    {
      // The release and its state change under one lock, so no reader sees StateAvailable without
      // the pending release.
      auto f = mu_.Lock();
      f->pending = release;
      f->state = StateAvailable;
    }
    resizeFor(StateAvailable);
    emit("fenro:updater:update-available", {json(release)});
    return release;
  }
  Error err = joinErrors("all providers failed", failures);
  transition(StateError);
  // No single provider is to blame, so the name is left empty.
  emit("fenro:updater:error", {json(ErrorInfo{StageCheck, err.Text(), ""})});
  return std::unexpected(std::move(err));
}

Result<void> Updater::fail(const Stage& stage, const std::string& provider, Error err) {
  transition(StateError);
  emit("fenro:updater:error", {json(ErrorInfo{stage, err.Text(), provider})});
  return std::unexpected(std::move(err));
}

// Forgets the staged path under the lock before deleting the folder, so Restart cannot pick up a
// path that is being removed.
void Updater::discardStaging() {
  std::filesystem::path old;
  {
    auto f = mu_.Lock();
    f->resolved.clear();
    old = std::exchange(f->stagingDir, {});
  }
  removeStaging(old);
}

// A second call returns at once instead of waiting, as dlMu_ is held for the whole installation.
Result<void> Updater::DownloadAndInstall(const conc::Context& ctx) {
  std::unique_lock exclusive(dlMu_, std::try_to_lock);
  if (!exclusive.owns_lock()) return std::unexpected(ErrDownloadInProgress());

  std::shared_ptr<const Config> cfg;
  std::optional<Release> pending;
  {
    // Works on copies, so a Check that replaces the pending release meanwhile does not change what
    // is being installed.
    auto f = mu_.RLock();
    cfg = f->cfg;
    pending = f->pending;
  }
  if (!cfg) return std::unexpected(ErrNotInitialised());
  if (!pending) return std::unexpected(ErrNoPendingRelease());
  const Release& release = *pending;
  std::shared_ptr<Provider> provider;
  for (const auto& p : cfg->Providers) {
    if (p->Name() == release.Provider) {
      provider = p;
      break;
    }
  }
  if (!provider) {
    return std::unexpected(errs::Errorf("updater: provider {} is no longer registered",
                                        errs::Quote(release.Provider)));
  }
  const std::string name = provider->Name();
  // Comes after every refusal above, so a call that cannot start leaves the state and the earlier
  // staged release alone.
  discardStaging();

  transition(StateDownloading);
  if (!steps_.Download) return fail(StageDownload, name, stepMissing("download"));
  auto downloaded = steps_.Download(ctx, *provider, release);
  // The result holds only an error here, so there is no staging folder to remove, unlike in the
  // later failures.
  if (!downloaded) return fail(StageDownload, name, downloaded.error());
  if (!downloaded->Digest.empty()) mu_.Lock()->lastDigest = downloaded->Digest;

  transition(StateVerifying);
  emit("fenro:updater:verifying", {json(release)});
  if (!steps_.Verify) {
    removeStaging(downloaded->StagingDir);
    return fail(StageVerify, name, stepMissing("verify"));
  }
  std::vector<std::uint8_t> digest = mu_.RLock()->lastDigest;
  // Verification comes before Install, so an archive is unpacked only once its checks have passed.
  if (auto verified = steps_.Verify(digest, release.Verification, cfg->PublicKey); !verified) {
    removeStaging(downloaded->StagingDir);
    return fail(StageVerify, name, verified.error());
  }

  transition(StateInstalling);
  emit("fenro:updater:installing", {json(release)});
  if (!steps_.Install) {
    removeStaging(downloaded->StagingDir);
    return fail(StageInstall, name, stepMissing("install"));
  }
  auto staged = steps_.Install(downloaded->Path, release.Artifact);
  if (!staged) {
    removeStaging(downloaded->StagingDir);
    return fail(StageInstall, name, staged.error());
  }

  {
    // Path, folder and state are set together, so StateReady always comes with a staged path.
    auto f = mu_.Lock();
    f->resolved = *staged;
    f->stagingDir = downloaded->StagingDir;
    f->state = StateReady;
  }
  resizeFor(StateReady);
  emit("fenro:updater:update-ready", {json(release)});
  return {};
}

Result<void> Updater::CheckAndInstall(const conc::Context& ctx) {
  std::optional<windowSession> old;
  {
    // The new session is opened before Check, so the state changes that follow can already resize
    // its window.
    auto session = sessMu_.Lock();
    old = std::exchange(*session, std::nullopt);
    if (old) old->close();
    *session = openSession(ctx);
  }
  auto found = Check(ctx);
  if (!found) return std::unexpected(found.error());
  if (!*found) return {};
  return DownloadAndInstall(ctx);
}

// Only the staged path decides whether a restart is possible; the state is neither read nor
// changed. A timeout of zero means the 30 seconds set here.
Result<void> Updater::Restart(const conc::Context& ctx) {
  std::filesystem::path staged;
  conc::Duration readyTimeout = 30s;
  {
    auto f = mu_.RLock();
    staged = f->resolved;
    if (f->cfg && f->cfg->HelperReadyTimeout > conc::Duration::zero()) {
      readyTimeout = f->cfg->HelperReadyTimeout;
    }
  }
  if (staged.empty()) return std::unexpected(ErrNothingToRestart());
  if (!steps_.Restart) return std::unexpected(stepMissing("restart"));
  return steps_.Restart(ctx, staged, readyTimeout);
}

}  // namespace fenro::updater
