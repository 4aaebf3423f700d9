/*
 * Shows the client's settings page in a window that is made once and then reused, and carries the
 * submitted form into the running settings. showSettings builds the page around settingsJSON, or
 * refreshes the page already there. configure checks the form, writes the file, updates the
 * start-up entry and only then replaces app.cfg, so a failure on the way leaves the running
 * settings as they were. A changed server also drops the old server's windows and state before a
 * new main window opens.
 */
#include "desktop/internal/desktop/settings_window.hpp"

#include <utility>

#include "desktop/internal/desktop/bridge.hpp"
#include "desktop/internal/desktop/page_template.hpp"
#include "desktop/internal/desktop/settings_page_markup.hpp"
#include "desktop/internal/desktop/settings_setup_script.hpp"
#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/events/events.hpp"

namespace koravel::desktop {

namespace {

using fenro::application::WebviewWindowOptions;

// A save whose only fault is the folder's flush has put the new file in place: it counts as
// saved, so that the running settings stay the file's.
fenro::Result<> saveSettings(desktopApp& app, const config::Config& cfg) {
  auto saved = config::Save(app.settings, cfg);
  if (!saved && fenro::errs::Is(saved.error(), config::ErrNotFlushed())) {
    app.logger.Warn("Settings saved but not flushed", {{"error", saved.error().Text()}});
    return {};
  }
  return saved;
}

}  // namespace

std::string_view defaultServer() {
  return KORAVEL_DEFAULT_SERVER;
}

std::string settingsPage(const nlohmann::json& settings) {
  // jsonValue writes the object so that it can stand inside the page's script element; a text
  // holding a closing script tag must not end the script.
  const std::string object = jsonValue(settings);
  return fillPlaceholders(kSettingsPage,
                          {{"__CONFIG__", object}, {"__SETUP_JS__", kSettingsSetupScript}});
}

nlohmann::json settingsWindowRoom::settingsJSON(const desktopApp& app) {
  std::string message;
  bool entry = false;
  // The start-up entry is asked for its real state instead of trusting app.cfg.StartWithWindows.
  // If it cannot be read, the form shows it as off and the reason goes into `message`.
  if (fenro::Result<bool> enabled = startup_.IsEnabled(); enabled) {
    entry = *enabled;
  } else {
    message = "Could not read Windows startup settings: " + enabled.error().Text();
  }
  return {{"nonce", app.nonce},
          {"server", app.cfg.Server.empty() ? fallbackServer_ : app.cfg.Server},
          {"notifications", app.cfg.Notifications},
          {"showUnreadBadge", app.cfg.ShowUnreadBadge},
          {"closeToTray", app.cfg.CloseToTray},
          {"theme", app.theme},
          {"alwaysShowScrollbars", app.cfg.AlwaysShowScrollbars},
          {"startWithWindows", entry},
          {"startupMode", app.cfg.StartupMode},
          {"startupSupported", true},
          {"message", message}};
}

void settingsWindowRoom::showSettings(desktopApp& app) {
  // Comes before startupMode is cleared, so a call during the exit changes nothing.
  if (app.quitting) return;
  app.startupMode.clear();
  if (app.setup) {
    refreshSettings(app);
  } else {
    WebviewWindowOptions options;
    options.Name = "settings";
    options.Title = "Koravel settings";
    options.Width = 650;
    options.Height = 700;
    options.Windows.DisableMenu = true;
    options.HTML = settingsPage(settingsJSON(app));
    options = windows_.placements().windowOptions(app, "settings", std::move(options));
    windowRef window = app.app->Window.NewWithOptions(std::move(options));
    app.setup = window;
    windows_.placements().trackWindow(app, window, "settings");
    clientWindowRoom::remotePageReady(window);
    // The hook belongs to the window, so a strong pointer in it would make the window own itself
    // and never be released.
    const std::weak_ptr<fenro::application::Window> weak = window;
    // Closing only hides it: the window lives as long as the process.
    (void)window->RegisterHook(
        fenro::events::Common::WindowClosing,
        [&app, weak](const std::shared_ptr<fenro::application::WindowEvent>& e) {
          // The cancel stops the real close; hiding is left to the "close" command on the loop.
          e->Cancel();
          if (auto w = weak.lock()) app.enqueue({.action = "close", .window = w});
        });
  }
  windows_.placements().showWindow(app, app.setup);
}

void settingsWindowRoom::refreshSettings(desktopApp& app) {
  if (app.setup) app.setup->ExecJS(updateSettingsCall(settingsJSON(app)));
}

void settingsWindowRoom::showResult(desktopApp& app, std::string_view text) {
  if (app.setup) app.setup->ExecJS(showResultCall(text));
}

void settingsWindowRoom::configure(desktopApp& app, const packet& form) {
  fenro::Result<std::string> server = config::NormalizeServer(form.Server);
  if (!server) {
    showResult(app, server.error().Text());
    return;
  }
  // An empty mode passes here and becomes "tray" below.
  if (form.StartupMode != "tray" && form.StartupMode != "taskbar" && !form.StartupMode.empty()) {
    showResult(app, kStartupModeMessage);
    return;
  }
  const config::Config previous = app.cfg;
  config::Config next = previous;
  next.Server = std::move(*server);
  next.Notifications = form.Notifications;
  next.CloseToTray = form.CloseToTray;
  next.ShowUnreadBadge = form.ShowUnreadBadge;
  next.AlwaysShowScrollbars = form.AlwaysShowScrollbars;
  next.StartWithWindows = form.StartWithWindows;
  next.StartupMode = form.StartupMode.empty() ? "tray" : form.StartupMode;
  next.NotificationChoiceMade = true;

  // Read before the save, to learn whether an entry exists that the settings know nothing of.
  const fenro::Result<bool> entry = startup_.IsEnabled();
  // The entry is left alone when it is off, was off and stays off. An entry that exists while both
  // settings are off still gets removed. A failed read counts as no entry.
  const bool touchStartup = next.StartWithWindows || (entry && *entry) || previous.StartWithWindows;
  if (auto saved = saveSettings(app, next); !saved) {
    showResult(app, saved.error().Text());
    return;
  }
  if (touchStartup) {
    if (auto set = autostart::Set(startup_, next.StartWithWindows, app.settings); !set) {
      std::string message = "Could not update Windows startup: " + set.error().Text();
      // The new file is already written, so the old settings are put back. storable() keeps the
      // file's own server where the running one was given for this run.
      if (auto restored = saveSettings(app, app.storable(previous)); !restored) {
        message += ". Could not restore previous preferences: " + restored.error().Text();
      }
      showResult(app, message);
      return;
    }
  }
  app.cfg = std::move(next);
  // The server the user saved is the file's now, whatever the command line named.
  app.storedServer.reset();
  // Runs after app.cfg holds the new server and before openMain, which then finds no old window to
  // reuse.
  if (app.cfg.Server != previous.Server) leaveServer(app);

  app.notificationError.clear();
  app.tray->updateTray(app);
  const std::string preferences =
      preferencesCall(app.nonce, app.cfg.AlwaysShowScrollbars, app.cfg.Notifications);
  app.execGuarded(app.main, preferences);
  app.execGuarded(app.chat, preferences);

  auto leave = [](desktopApp& loop) {
    if (loop.setup) loop.setup->Hide();
    loop.windows->openMain(loop, "");
  };
  if (!app.cfg.Notifications) {
    leave(app);
    return;
  }
  // The answer may come much later, so the exit and the notification setting are looked at again
  // before the settings window is left.
  app.notifier->authorizeNotifications(app, [leave](desktopApp& loop) {
    if (loop.quitting || !loop.cfg.Notifications) return;
    leave(loop);
  });
}

void settingsWindowRoom::leaveServer(desktopApp& app) {
  windows_.saveSizes(app);
  if (app.main) {
    // A second reference keeps the window alive through the steps below, whatever happens to
    // app.main.
    const windowRef main = app.main;
    // The member is emptied before the cancel function runs, so it cannot be called a second time.
    if (app.mainHookCancel) std::exchange(app.mainHookCancel, nullptr)();
    app.menus->removeTabMenu(app, main);
    windows_.placements().forget(main);
    main->Close();
    app.main.reset();
  }
  windows_.closeChatWindow(app);
  (void)app.state.Session("");
  // These values belong to the old server's login and must not be carried over to the new one.
  app.session.clear();
  app.chatPath.clear();
  app.companyName.clear();
  app.companyPath.clear();
  app.tray->showChatMenuItems(app, false);
}

}  // namespace koravel::desktop
