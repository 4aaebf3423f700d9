#pragma once

// The client's assembly: runWithLogger builds the controller, the framework's options with the
// client's services and callbacks, the application, the tray and menus, starts the command loop
// and hands the main thread to the framework's Run. Every callback only logs, enqueues a command
// or (at shut-down) closes the loop's done signal; the client itself happens on the loop.
//
// The rooms the loop talks to come from a clientAssembly, the one seam between start-up and the
// rooms' own classes:
//
//   myRooms rooms;                                       // implements clientAssembly
//   Result<> ran = runWithLogger(settings, automatic, logs.FrameworkLogger, cfg, std::nullopt,
//                                {.logger = logs.Logger, .rooms = &rooms});

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/internal/config/config.hpp"
#include "desktop/internal/desktop/desktop.hpp"
#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/logging/logger.hpp"
#include "framework/pkg/services/dock/dock.hpp"
#include "framework/pkg/services/notifications/notifications.hpp"

namespace koravel::desktop {

inline constexpr std::string_view kDescription = "Koravel desktop and chat";
// The Linux program name, unless the sandbox names this product.
inline constexpr std::string_view kLinuxProgramName = "koravel";
inline constexpr std::string_view kStartupTray = "tray";
inline constexpr std::string_view kStartupTaskbar = "taskbar";

// What start-up needs of the client's rooms. Start-up makes the toast service and the dock service
// (with the badge options below); the rooms make the notification worker over the first and the
// badge service over the second.
class clientAssembly {
 public:
  virtual ~clientAssembly() = default;
  // Makes the rooms and sets the controller's room pointers (`windows`, `settingsPage`, `tray`,
  // `menus`, `notifier`, `badges`, `login`, `browser`); before the application exists, so those
  // of rooms that stand on it may wait for attachApplication.
  virtual void attach(
      desktopApp& app,
      const std::shared_ptr<fenro::services::notifications::NotificationService>& toasts,
      const std::shared_ptr<fenro::services::dock::DockService>& dock) = 0;
  // Right after New, with `app.app` set: makes the rooms that stand on the application (its
  // browser, its start-with-Windows entry, its windows' sessions and quit) and sets the pointers
  // attach left for them.
  virtual void attachApplication(desktopApp& app) = 0;
  // The framework services, in their order: the notification worker, then the badge service.
  [[nodiscard]] virtual std::vector<fenro::application::Service> services() = 0;
  // After New, before Run: the tray with its menu, then the application menu.
  virtual void makeTray(desktopApp& app) = 0;
  virtual void makeMenu(desktopApp& app) = 0;
};

// The taskbar badge: white text on a red disc, in the system's bold UI font.
[[nodiscard]] fenro::services::dock::BadgeOptions badgeOptions();

// The controller as start-up leaves it before the rooms are attached: the settings copy (toasts
// off until the user has chosen), the settings path, a new nonce, the program logger and the
// start-up mode ("tray" or "taskbar" for an automatic start with start with Windows on, else "").
[[nodiscard]] std::shared_ptr<desktopApp> newController(const config::Config& cfg,
                                                        std::string settingsPath, bool automatic,
                                                        fenro::logging::Logger logger);

// What the framework's options are made from, besides the controller.
struct frameworkInputs {
  std::string settingsPath;
  // None when the logs could not be opened: the framework then keeps its own.
  std::optional<fenro::logging::Logger> frameworkLogger;
  std::vector<fenro::application::Service> services;
  // The process's environment variables (the Linux sandbox's FLATPAK_ID).
  std::function<std::optional<std::string>(std::string_view)> variable;
};

// The options given to New: names, icon, the Windows and Linux records, the services, the logger
// and the callbacks, each of which only touches the controller's command queue and logger.
[[nodiscard]] fenro::application::Options frameworkOptions(const std::shared_ptr<desktopApp>& app,
                                                           frameworkInputs inputs);

// The toast service's response callback, its one road into the loop: a click becomes
// "notification-click" (notificationClick), a failed activation nothing.
[[nodiscard]] fenro::services::notifications::ResponseCallback toastResponses(
    const std::shared_ptr<desktopApp>& app);

// Listens for the system's wake ("tick") and the message loop's start (the start handler, on the
// loop).
void listenToApplication(fenro::application::App& application,
                         const std::shared_ptr<desktopApp>& app);

// The start handler, on the loop: opens the main window (hidden or minimised in an automatic
// start with a server, else as the user opens it) and starts the toast service when toasts are
// wanted.
void startDesktop(const std::shared_ptr<desktopApp>& app);

// What runWithLogger takes besides the settings: the program logger, the rooms, the environment
// and the maker of the application (the framework's New; tests make one with queues of its own).
struct startupSeams {
  fenro::logging::Logger logger;
  clientAssembly* rooms = nullptr;
  std::function<std::optional<std::string>(std::string_view)> variable;
  std::function<fenro::application::App*(fenro::application::Options)> newApplication =
      fenro::application::New;
};

// Builds and runs the client; returns when the framework's run has ended, with its error. A second
// launch of the same profile ends inside New, having handed its arguments to the first.
// `storedServer` is the settings file's server when the command line names another for this run.
[[nodiscard]] fenro::Result<> runWithLogger(std::string_view settingsPath, bool automatic,
                                            std::optional<fenro::logging::Logger> frameworkLogger,
                                            const config::Config& cfg,
                                            std::optional<std::string> storedServer,
                                            const startupSeams& seams);

}  // namespace koravel::desktop
