/*
 * Takes a request for permission or for the start of the toast service off the command loop and
 * brings its outcome back. A method first checks the user's choice, then a counted task makes the
 * blocking worker call and posts a closure; the controller's settings and flags are touched only
 * on the loop, so they need no lock. As the user may quit or turn notifications off meanwhile, the
 * closure checks both again before it reports anything.
 */
#include "desktop/internal/desktop/notifications.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include "desktop/internal/desktop/bridge.hpp"
#include "framework/internal/scope/scope_exit.hpp"
#include "framework/pkg/conc/task.hpp"

namespace koravel::desktop {

namespace {

// The settings path is UTF-8 text; a narrow path would be read in the system's code page.
std::filesystem::path settingsFile(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

}  // namespace

// Counted before the task exists, so a destructor that waits right after this call cannot miss it.
void toastNotifications::spawn(std::function<void()> work) {
  tasks_.Add(1);
  // The group is captured by copy: once Done has been called the destructor may return, so the
  // task must not reach for `tasks_` through `this`.
  fenro::conc::Spawn([tasks = tasks_, work = std::move(work)] {
    // Also when the work panics.
    const fenro::internal::scope::Exit done([&tasks] { tasks.Done(); });
    work();
  });
}

void toastNotifications::reportNotificationError(desktopApp& app, const fenro::Error& err) {
  app.logger.Warn("Notifications unavailable", {{"error", err}});
  app.notificationError = kUnavailableCheckApp;
  app.tray->updateTray(app);
  if (app.setup && app.setup->IsVisible()) {
    app.setup->ExecJS(showResultCall("Notifications: " + err.Text()));
  }
}

// Changes a copy and adopts it only after the save has worked, so a failed save returns before the
// settings, the shown error or a window is touched.
fenro::Result<> toastNotifications::saveNotificationChoice(desktopApp& app, bool enabled) {
  config::Config chosen = app.cfg;
  chosen.NotificationChoiceMade = true;
  chosen.Notifications = enabled;
  if (fenro::Result<> saved = config::Save(settingsFile(app.settings), app.storable(chosen));
      !saved)
    return saved;
  app.cfg = std::move(chosen);
  app.notificationError.clear();
  const std::string call =
      preferencesCall(app.nonce, app.cfg.AlwaysShowScrollbars, app.cfg.Notifications);
  app.execGuarded(app.main, call);
  app.execGuarded(app.chat, call);
  app.tray->updateTray(app);
  return {};
}

// Requests made while one is in flight share its answer: if "first" is pending and "second"
// arrives, the worker is asked once and only "second" runs. An empty `then` also replaces, and so
// drops, a pending continuation.
void toastNotifications::authorizeNotifications(desktopApp& app,
                                                std::function<void(desktopApp&)> then) {
  if (!app.cfg.NotificationChoiceMade || !app.cfg.Notifications) return;
  // The newest continuation is the one that runs.
  app.notificationAfterAuthorization =
      then ? std::function<void()>([&app, then = std::move(then)] { then(app); }) : nullptr;
  if (app.notificationAuthorizing) return;
  app.notificationAuthorizing = true;
  spawn([this, &app, worker = worker_] {
    fenro::Result<> granted = worker->authorize();
    // Waits for room: a lost answer would leave the request in flight for the rest of the run.
    app.enqueueWaiting(
        {.inspect = [this, granted](desktopApp& a) { finishAuthorization(a, granted); }});
  });
}

void toastNotifications::finishAuthorization(desktopApp& app, const fenro::Result<>& granted) {
  // The flag is reset and the continuation taken out before any early return, so a dropped answer
  // neither blocks the next request nor leaves an old continuation behind. `then` may itself ask
  // again.
  app.notificationAuthorizing = false;
  std::function<void()> then = std::exchange(app.notificationAfterAuthorization, nullptr);
  if (app.quitting || !app.cfg.Notifications) return;
  if (!granted) {
    reportNotificationError(app, granted.error());
    return;
  }
  app.notificationError.clear();
  app.tray->updateTray(app);
  if (then) then();
}

void toastNotifications::initializeNotifications(desktopApp& app) {
  if (!app.cfg.NotificationChoiceMade || !app.cfg.Notifications) return;
  spawn([this, &app, worker = worker_] {
    fenro::Result<> started = worker->initialize();
    if (started) return;
    // No flag waits for this report, so unlike the permission's answer it need not wait for room.
    app.enqueue({.inspect = [this, err = started.error()](desktopApp& a) {
      if (a.quitting || !a.cfg.Notifications) return;
      reportNotificationError(a, err);
    }});
  });
}

}  // namespace koravel::desktop
