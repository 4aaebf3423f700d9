/*
 * Runs the window side of one update: it picks the window, ties page events to updater actions and
 * tells a newly loaded page how far the update has come. openSession builds the session and
 * registers its listeners. An event then passes the sender check, where the choice belongs to the
 * user, and the gate before its action runs; downloads and restarts move on to a task. Cancel,
 * remind and skip end in closeWindow, which takes the session out from under its lock before
 * closing it.
 */
#include "framework/pkg/updater/window_session.hpp"

#include <utility>

#include "framework/internal/scope/scope_exit.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/updater/builtin_page.hpp"
#include "framework/pkg/updater/updater.hpp"

namespace fenro::updater {
namespace {

using nlohmann::json;

// The window choice as a session mode, and the built-in window's record when there is one.
std::pair<windowMode, const BuiltinWindow*> classifyWindowOption(const WindowOption& option) {
  if (const auto* builtin = std::get_if<BuiltinWindow>(&option)) {
    return {windowMode::builtin, builtin};
  }
  if (std::holds_alternative<byoWindow>(option)) return {windowMode::own, nullptr};
  if (std::holds_alternative<windowNoneType>(option)) return {windowMode::none, nullptr};
  // An option that holds none of the three above still means the built-in window, with no record
  // to read from.
  return {windowMode::builtin, nullptr};
}

}  // namespace

void windowSession::close() {
  // Both members are emptied before their old contents are used, so a second close finds nothing
  // to remove or close.
  for (auto& remove : std::exchange(cancel, {})) remove();
  if (auto window = std::exchange(handle, nullptr)) window->Close();
}

WindowOptions defaultBuiltinOptions() {
  return WindowOptions{.Title = "Software Update", .Width = 348, .Height = 161};
}

WindowOptions composeWindowOptions(const BuiltinWindow* window) {
  WindowOptions options = defaultBuiltinOptions();
  if (window == nullptr) return options;
  const WindowOptions& given = window->Options;
  // An empty title and a size of zero or less count as not set: width 0 with height 600 gives 348
  // by 600. The flags have no unset value and are copied as they are. The given InitialHTML is
  // left out, because openSession puts the composed page there.
  if (!given.Title.empty()) options.Title = given.Title;
  if (given.Width > 0) options.Width = given.Width;
  if (given.Height > 0) options.Height = given.Height;
  options.Frameless = given.Frameless;
  options.AlwaysOnTop = given.AlwaysOnTop;
  options.DisableResize = given.DisableResize;
  return options;
}

windowSize sizeForState(const State& state) {
  const bool full = state == StateAvailable || state == StateDownloading ||
                    state == StateVerifying || state == StateInstalling || state == StateReady;
  return full ? windowSize{520, 540} : windowSize{348, 161};
}

windowSession Updater::openSession(const conc::Context& ctx) {
  windowSession session;
  session.ctx = ctx;
  auto cfg = config();
  // Without a configuration the session has no handle and no listeners, so closing it does
  // nothing.
  if (!cfg) return session;

  auto [mode, builtin] = classifyWindowOption(cfg->Window);
  session.mode = mode;
  if (mode == windowMode::builtin) {
    WindowOptions options = composeWindowOptions(builtin);
    options.InitialHTML = composeHTML(builtin);
    session.handle = host_->OpenWindow(options);
  } else if (mode == windowMode::own) {
    session.handle = std::get<byoWindow>(cfg->Window).handle;
  }

  // Installing, restarting and skipping are the user's to decide, in the update window: another
  // window's page could otherwise start them. Without a window the product's pages drive them.
  const auto decision = [&](const char* event, std::function<void()> action) {
    if (mode == windowMode::none) return guarded(std::move(action));
    // Without a handle the name is empty, which no sender can match, as fromWindow refuses an
    // empty sender first.
    return fromWindow(event, session.handle ? session.handle->Name() : "", std::move(action));
  };
  session.cancel.push_back(host_->OnEvent(EventUserInstall, decision(EventUserInstall, [this, ctx] {
                                            // The listener just starts a task, so the host's event
                                            // delivery is not held up for a whole download. The
                                            // context is captured by copy because the session may
                                            // be closed while the task runs.
                                            spawnGuarded(
                                                [this, ctx] { (void)DownloadAndInstall(ctx); });
                                          })));
  session.cancel.push_back(host_->OnEvent(EventUserCancel, guarded([this] { closeWindow(); })));
  session.cancel.push_back(
      host_->OnEvent(EventUserSkip, decision(EventUserSkip, [this] { handleSkip(); })));
  session.cancel.push_back(host_->OnEvent(EventUserRemind, guarded([this] { closeWindow(); })));
  session.cancel.push_back(host_->OnEvent(EventUserRestart, decision(EventUserRestart, [this, ctx] {
                                            spawnGuarded([this, ctx] { (void)Restart(ctx); });
                                          })));
  session.cancel.push_back(
      host_->OnEvent(EventWindowReady, guarded([this] { replayStateSnapshot(); })));
  return session;
}

EventCallback Updater::guarded(std::function<void()> action) {
  // The callback shares ownership of the gate, so it can still ask it after the updater is gone.
  // The action may hold a bare pointer to the updater, so it must not run when entry is refused.
  return [gate = gate_, action = std::move(action)](const json&, const std::string&) {
    if (!gate->enter()) return;
    internal::scope::Exit leave([&] { gate->leave(); });
    action();
  };
}

EventCallback Updater::fromWindow(const char* event, std::string window,
                                  std::function<void()> action) {
  // The host keeps this listener, so it outlives it; a shared hold would keep the host alive.
  return [host = host_.get(), event, window = std::move(window), run = guarded(std::move(action))](
             const json& data, const std::string& sender) {
    // The empty sender needs its own test: comparing alone would let native code through when the
    // window name is empty too.
    if (sender.empty() || sender != window) {
      host->Debug(fmt::format("updater: {} ignored: sent by {}, not by the update window {}", event,
                              sender.empty() ? "native code" : errs::Quote(sender),
                              errs::Quote(window)));
      return;
    }
    run(data, sender);
  };
}

void Updater::spawnGuarded(std::function<void()> work) {
  // Entered here rather than inside the task, so the work is already counted when this returns and
  // no gap is left before the task starts. The task itself leaves, even if the work throws.
  if (!gate_->enter()) return;
  conc::Spawn([gate = gate_, work = std::move(work)] {
    internal::scope::Exit leave([&] { gate->leave(); });
    work();
  });
}

void Updater::closeWindow() {
  // The lock lasts for this statement alone, so the host and window calls in close() run without
  // it. Of two callers at once, one gets the session and the other nothing.
  std::optional<windowSession> session = std::exchange(*sessMu_.Lock(), std::nullopt);
  if (session) session->close();
}

void Updater::handleSkip() {
  {
    auto f = mu_.Lock();
    // With nothing pending there is no version to remember, but the window closes all the same.
    // The block frees mu_ first.
    if (f->cfg && f->pending) f->skipped = f->pending->Version;
  }
  closeWindow();
}

void Updater::replayStateSnapshot() {
  State state;
  std::optional<Release> pending;
  Meta meta;
  {
    // Copied under one read lock so the values belong together; the events go out after it is
    // released.
    auto f = mu_.RLock();
    state = f->state;
    pending = f->pending;
    if (f->cfg) meta.CurrentVersion = f->cfg->CurrentVersion;
    meta.SkippedVersion = f->skipped;
  }
  emit("fenro:updater:meta", {json(meta)});

  const json release = pending ? json(*pending) : json();
  // The meta event has already gone out. A state without a branch here, such as StateError, adds
  // nothing to it.
  if (state == StateChecking) {
    emit("fenro:updater:check-started");
  } else if (state == StateAvailable) {
    emit("fenro:updater:update-available", {release});
  } else if (state == StateUpToDate) {
    emit("fenro:updater:no-update");
  } else if (state == StateDownloading) {
    emit("fenro:updater:download-started", {release});
  } else if (state == StateVerifying) {
    emit("fenro:updater:verifying", {release});
  } else if (state == StateInstalling) {
    emit("fenro:updater:installing", {release});
  } else if (state == StateReady) {
    emit("fenro:updater:update-ready", {release});
  }
}

}  // namespace fenro::updater
