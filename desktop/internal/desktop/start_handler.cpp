#include <utility>

#include "desktop/internal/desktop/startup.hpp"
#include "framework/pkg/events/events.hpp"
#include "koravel/version.hpp"

namespace koravel::desktop {

void listenToApplication(fenro::application::App& application,
                         const std::shared_ptr<desktopApp>& app) {
  application.Event.OnApplicationEvent(
      fenro::events::Common::SystemDidWake,
      [app](const std::shared_ptr<fenro::application::ApplicationEvent>&) {
        app->enqueue({.action = "tick"});
      });
  application.Event.OnApplicationEvent(
      fenro::events::Common::ApplicationStarted,
      [app](const std::shared_ptr<fenro::application::ApplicationEvent>&) {
        // Weak: a command in the controller's own queue must not keep the controller alive.
        app->enqueue({.inspect = [weak = std::weak_ptr<desktopApp>(app)](desktopApp&) {
          if (const std::shared_ptr<desktopApp> strong = weak.lock()) startDesktop(strong);
        }});
      });
}

void startDesktop(const std::shared_ptr<desktopApp>& app) {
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
  // On the toasts' own tracked task, which the rooms wait for before they go.
  app->notifier->initializeNotifications(*app);
}

}  // namespace koravel::desktop
