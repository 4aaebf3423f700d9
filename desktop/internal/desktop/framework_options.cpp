/*
 * Builds the options the framework is started with and wires its callbacks to the client. The
 * callbacks hold the shared desktopApp, so the client lives as long as they do, and they lead into
 * its queue or log: a page message goes to rawMessage, a second launch by hand becomes an
 * "open-main" command, and shutdown closes the queue so that the command loop ends. The settings
 * path yields both the webview's data folder and the single-instance id.
 */
#include <atomic>
#include <utility>

#include "desktop/internal/desktop/profile.hpp"
#include "desktop/internal/desktop/session_end.hpp"
#include "desktop/internal/desktop/startup.hpp"
#include "framework/pkg/application/single_instance/single_instance.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "koravel/app_icon_png.hpp"
#include "koravel/version.hpp"

namespace koravel::desktop {

namespace {

namespace application = fenro::application;
using fenro::logging::Logger;

void reportFrameworkError(const Logger& logger, const fenro::Error& err) {
  // Only an error in which As finds a FatalError logs the stack as well; the return keeps it from
  // being logged again as an ordinary one.
  if (fenro::errs::As<fenro::panics::FatalError>(err) != nullptr) {
    logger.Error("Fatal framework error",
                 {{"error", err.Text()}, {"stack", fenro::panics::getStackTrace(1, 0)}});
    return;
  }
  logger.Error("Framework error", {{"error", err.Text()}});
}

// A second launch started by Windows at sign-in brings nothing forward; any other shows the
// running instance's main window.
void secondLaunch(desktopApp& app, const application::SecondInstanceData& launch) {
  // One matching argument anywhere is enough. The match is exact: "--autostart=1" would count as a
  // launch by hand.
  bool automatic = false;
  for (const std::string& arg : launch.Args) automatic = automatic || arg == "--autostart";
  app.logger.Info("Second launch received", {{"automatic", automatic}});
  if (!automatic) app.enqueue({.action = "open-main"});
}

application::LinuxOptions linuxOptions(
    const std::function<std::optional<std::string>(std::string_view)>& variable) {
  // An empty `variable` function reads like an unset FLATPAK_ID. In both cases, and for a foreign
  // id, ProgramName stays kLinuxProgramName and ApplicationID is left at its default.
  application::LinuxOptions chosen{.DisableQuitOnLastWindowClosed = true,
                                   .ProgramName = std::string(kLinuxProgramName)};
  // Inside the product's own sandbox the sandbox's id names the program.
  if (const std::optional<std::string> sandbox = variable ? variable("FLATPAK_ID") : std::nullopt;
      sandbox && *sandbox == kApplicationID) {
    chosen.ProgramName = *sandbox;
    chosen.ApplicationID = *sandbox;
  }
  return chosen;
}

}  // namespace

application::Options frameworkOptions(const std::shared_ptr<desktopApp>& app,
                                      frameworkInputs inputs) {
  application::Options options;
  options.Name = kProductName;
  options.Description = std::string(kDescription);
  options.Icon.assign(kAppIconPNG.begin(), kAppIconPNG.end());
  options.Windows.DisableQuitOnLastWindowClosed = true;
  options.Windows.WebviewUserDataPath = webviewFolder(inputs.settingsPath);
  // At the end of the Windows session the sizes and the login are saved before the quit.
  options.Windows.WndProcInterceptor = sessionEndInterceptor(app);
  options.Linux = linuxOptions(inputs.variable);
  options.Services = std::move(inputs.services);
  if (inputs.frameworkLogger) options.Logger = *inputs.frameworkLogger;
  options.LogLevel = fenro::logging::Level::Warn;

  options.ErrorHandler = [app](const fenro::Error& err) { reportFrameworkError(app->logger, err); };
  // The answer is yes each time; the flag only limits the log line to the first request. It sits
  // behind a shared_ptr because an atomic cannot be copied, so copies of the callback share one
  // flag.
  options.ShouldQuit = [app, asked = std::make_shared<std::atomic<bool>>(false)] {
    if (!asked->exchange(true)) {
      app->logger.Info("Framework quit requested", {{"stack", fenro::panics::getStackTrace(1, 0)}});
    }
    return true;
  };
  options.RawMessageHandler =
      [app](const std::shared_ptr<application::Window>& window, const std::string& message,
            const application::OriginInfo& origin) { app->rawMessage(window, message, origin); };
  options.OnShutdown = [app] {
    app->logger.Info("Application shutdown started");
    // Ends the command loop and wakes page lanes that wait for room in the queue.
    app->closeDone();
  };
  options.PostShutdown = [app] { app->logger.Info("Application shutdown completed"); };

  auto single = std::make_shared<application::SingleInstanceOptions>();
  single->UniqueID = singleInstanceID(inputs.settingsPath);
  single->OnSecondInstanceLaunch = [app](const application::SecondInstanceData& launch) {
    secondLaunch(*app, launch);
  };
  options.SingleInstance = std::move(single);
  return options;
}

}  // namespace koravel::desktop
