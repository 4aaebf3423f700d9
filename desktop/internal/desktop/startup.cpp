/*
 * Builds the client from its settings, runs it on the calling thread and tears it down in order.
 * The controller comes first, since the rooms, the framework options and the callbacks all refer
 * to it; the application comes next, and then the rooms that stand on it. From there two threads
 * share the controller: callbacks put commands in its queue and the loop's task takes them out.
 * The run ends only when the framework has returned and the loop has stopped.
 */
#include "desktop/internal/desktop/startup.hpp"

#include <optional>
#include <utility>

#include "desktop/internal/desktop/notifications.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/conc/task.hpp"

namespace koravel::desktop {

namespace notifications = fenro::services::notifications;
namespace dock = fenro::services::dock;

dock::BadgeOptions badgeOptions() {
  return {.TextColour = {255, 255, 255, 255},
          .BackgroundColour = {210, 48, 62, 255},
          .FontName = "segoeuib.ttf",
          .FontSize = 18,
          .SmallFontSize = 11};
}

std::shared_ptr<desktopApp> newController(const config::Config& cfg, std::string settingsPath,
                                          bool automatic, fenro::logging::Logger logger) {
  auto app = std::make_shared<desktopApp>();
  app->cfg = cfg;
  // The consent question decides later.
  if (!cfg.NotificationChoiceMade) app->cfg.Notifications = false;
  app->settings = std::move(settingsPath);
  app->nonce = makeNonce();
  app->logger = std::move(logger);
  if (automatic && cfg.StartWithWindows) {
    // Any stored value other than "taskbar", an empty one included, gives "tray". Without an
    // automatic start the mode stays empty, which startDesktop reads as a start by the user.
    app->startupMode = cfg.StartupMode == kStartupTaskbar ? kStartupTaskbar : kStartupTray;
  }
  return app;
}

notifications::ResponseCallback toastResponses(const std::shared_ptr<desktopApp>& app) {
  return [app](const notifications::NotificationResult& result) {
    if (std::optional<command> click = notificationClick(result)) app->enqueue(std::move(*click));
  };
}

fenro::Result<> runWithLogger(std::string_view settingsPath, bool automatic,
                              std::optional<fenro::logging::Logger> frameworkLogger,
                              const config::Config& cfg, std::optional<std::string> storedServer,
                              const startupSeams& seams) {
  // The caller must set `rooms`, which is null by default.
  clientAssembly& rooms = *seams.rooms;
  const std::shared_ptr<desktopApp> app =
      newController(cfg, std::string(settingsPath), automatic, seams.logger);
  app->storedServer = std::move(storedServer);
  const std::shared_ptr<notifications::NotificationService> toasts =
      notifications::NotificationService::New();
  const std::shared_ptr<dock::DockService> taskbar = dock::DockService::New(badgeOptions());
  // Must precede the options below, which ask the rooms for their services.
  rooms.attach(*app, toasts, taskbar);

  fenro::application::App* application =
      seams.newApplication(frameworkOptions(app, {.settingsPath = std::string(settingsPath),
                                                  .frameworkLogger = std::move(frameworkLogger),
                                                  .services = rooms.services(),
                                                  .variable = seams.variable}));
  app->app = application;
  rooms.attachApplication(*app);
  toasts->OnNotificationResponse(toastResponses(app));
  rooms.makeTray(*app);
  rooms.makeMenu(*app);
  listenToApplication(*application, app);

  const fenro::conc::Cell<void> loopEnded;
  // Started before Run, which holds this thread until the framework ends.
  fenro::conc::Spawn([app, loopEnded] {
    app->loop();
    loopEnded.Set();
  });
  fenro::Result<> ran = application->Run();
  // A run that failed before its shut-down never closed the loop's signal.
  app->closeDone();
  // The rooms belong to the caller, so the loop must be finished with them before this returns.
  loopEnded.Wait();
  return ran;
}

}  // namespace koravel::desktop
