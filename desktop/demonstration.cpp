/*
 * Serves the desktop application through one object that keeps no state of its own: the window,
 * the start mode and the quitting flag live in the desktopApp passed to each call. attach() has to
 * run before the application uses the pointers it sets. After that openMain() makes the window
 * when there is none yet and brings it forward, and closing the window queues a "quit" action
 * instead of stopping the application directly.
 */
#include "desktop/demonstration.hpp"

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "koravel/version.hpp"

namespace koravel {

namespace {

// The page the window shows: something to click and to type into, so that a run shows the page
// is there and takes input.
constexpr char kStartPage[] = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Koravel</title>
<style>
  html, body { height: 100%; margin: 0; }
  body { display: grid; place-items: center; background: #1d3557; color: #f1faee;
         font: 18px sans-serif; }
  main { text-align: center; }
  input, button { font: inherit; padding: 6px 12px; margin: 4px; }
</style>
</head>
<body>
<main>
  <h1>Koravel Desktop</h1>
  <p>The client is not built yet; this page runs in its window.</p>
  <p><input id="name" placeholder="Type here"><button id="count">Clicked 0 times</button></p>
  <p id="echo"></p>
</main>
<script>
  let clicks = 0;
  const count = document.getElementById('count');
  const name = document.getElementById('name');
  count.addEventListener('click', () => { count.textContent = `Clicked ${++clicks} times`; });
  name.addEventListener('input', () => {
    document.getElementById('echo').textContent = name.value;
  });
</script>
</body>
</html>
)html";

}  // namespace

void demonstrationRooms::attach(
    desktop::desktopApp& app,
    const std::shared_ptr<fenro::services::notifications::NotificationService>&,
    const std::shared_ptr<fenro::services::dock::DockService>&) {
  // The pointers do not own this object, so it has to outlive the application's use of them. Both
  // services are left unused.
  app.windows = this;
  app.settingsPage = this;
  app.tray = this;
  app.menus = this;
  app.notifier = this;
  app.badges = this;
  app.login = this;
  app.browser = this;
}

fenro::Result<> demonstrationRooms::initializeToasts() {
  // An error, not an empty success, so that a caller cannot take notifications for ready.
  return std::unexpected(fenro::Error("this program shows no notifications yet"));
}

desktop::windowRef demonstrationRooms::newWindow(desktop::desktopApp& app, std::string_view,
                                                 std::string_view title, std::string_view,
                                                 std::int64_t, std::int64_t) {
  fenro::application::WebviewWindowOptions options;
  // Name and size are fixed: the role, address, width and height arguments are ignored, so the
  // sizes openMain() passes from the settings have no effect.
  options.Name = "main";
  options.Title = std::string(title);
  options.Width = 900;
  options.Height = 640;
  options.HTML = kStartPage;
  // A start at sign-in keeps the window out of the way until asked for.
  options.Hidden = app.startupMode == desktop::kStartupTray;
  if (app.startupMode == desktop::kStartupTaskbar) {
    options.StartState = fenro::application::WindowStates::Minimised;
  }
  std::shared_ptr<fenro::application::WebviewWindow> window =
      app.app->Window.NewWithOptions(std::move(options));
  // No tray keeps the program running: closing its one window ends it.
  window->OnWindowEvent(fenro::events::Common::WindowClosing,
                        [&app](const std::shared_ptr<fenro::application::WindowEvent>&) {
                          // app is held by reference and has to outlive this handler.
                          app.enqueue({.action = "quit", .raw = "demonstration window closed"});
                        });
  return window;
}

void demonstrationRooms::openMain(desktop::desktopApp& app, std::string_view) {
  // Cleared before newWindow() reads it: otherwise a window first opened on request after a tray
  // start would be created hidden, and after a taskbar start minimised.
  app.startupMode.clear();
  if (!app.main) {
    app.main =
        newWindow(app, "main", kProductName, app.cfg.Server, app.cfg.MainWidth, app.cfg.MainHeight);
  }
  app.main->Show();
  app.main->Focus();
}

void demonstrationRooms::reportNotificationError(desktop::desktopApp& app,
                                                 const fenro::Error& err) {
  app.logger.Warn("Notifications unavailable", {{"error", err.Text()}});
}

void demonstrationRooms::quit(desktop::desktopApp& app, std::string_view reason) {
  if (app.quitting) return;
  app.logger.Info("Exit requested", {{"reason", std::string(reason)}});
  // Set before Quit(), so that a further request while the exit is under way returns at the check
  // above and is not logged again.
  app.quitting = true;
  app.app->Quit();
}

}  // namespace koravel
