#include <utility>

#include "desktop/internal/desktop/startup.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/events/events.hpp"
#include "koravel/version.hpp"

namespace koravel::desktop {

void listenToApplication(fenro::application::App& application,
                         const std::shared_ptr<desktopApp>& app, clientAssembly& rooms) {
  application.Event.OnApplicationEvent(
      fenro::events::Common::SystemDidWake,
      [app](const std::shared_ptr<fenro::application::ApplicationEvent>&) {
        app->enqueue({.action = "tick"});
      });
  application.Event.OnApplicationEvent(
      fenro::events::Common::ApplicationStarted,
      [app, rooms = &rooms](const std::shared_ptr<fenro::application::ApplicationEvent>&) {
        // Weak: a command in the controller's own queue must not keep the controller alive.
        app->enqueue({.inspect = [weak = std::weak_ptr<desktopApp>(app), rooms](desktopApp&) {
          if (const std::shared_ptr<desktopApp> strong = weak.lock()) startDesktop(strong, *rooms);
        }});
      });
}

void startDesktop(const std::shared_ptr<desktopApp>& app, clientAssembly& rooms) {
  app->logger.Info("Desktop started", {{"closeToTray", app->cfg.CloseToTray},
                                       {"chatInWindow", app->cfg.ChatInWindow},
                                       {"startupMode", app->startupMode}});
  if (!app->startupMode.empty() && !app->cfg.Server.empty()) {
    // Placed hidden (tray) or minimised (taskbar) from the start-up mode; no company is known
    // before the first page, so the title is the product's.
    app->main = app->windows->newWindow(*app, "main", kProductName, app->cfg.Server,
                                        app->cfg.MainWidth, app->cfg.MainHeight);
  } else {
    app->windows->openMain(*app, "");
  }
  if (!app->cfg.Notifications || !app->cfg.NotificationChoiceMade) return;
  fenro::conc::Spawn([app, rooms = &rooms] {
    fenro::Result<> started = rooms->initializeToasts();
    if (started) return;
    app->enqueue({.inspect = [err = started.error()](desktopApp& d) {
      if (d.quitting || !d.cfg.Notifications) return;
      d.notifier->reportNotificationError(d, err);
    }});
  });
}

}  // namespace koravel::desktop
