/*
 * Makes the main and chat windows from one recipe, opens, retitles and closes them, and readies
 * each page they load. Window events do no work of their own: the closing hook and the ready event
 * put a command on the loop, which later decides the close or runs pageReady. pageReady ends up in
 * inject, so every page load gets a bridge configuration built from the state of that moment.
 * `app.main` and `app.chat` are the shared state: the openers make a window when its slot is null
 * and reuse it otherwise.
 */
#include "desktop/internal/desktop/windows.hpp"

#include <utility>

#include "desktop/internal/desktop/bridge.hpp"
#include "desktop/internal/desktop/loading_page.hpp"
#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/events/events.hpp"

namespace koravel::desktop {

namespace {

using fenro::application::WebviewWindowOptions;
namespace events = fenro::events;

constexpr std::string_view kProductTitle = "Koravel";
constexpr fenro::application::RGBA kBackground{245, 246, 248, 255};
// Permission kinds and states of the window options.
constexpr fenro::application::PermissionType kMicrophone = 0;
constexpr fenro::application::PermissionType kCamera = 1;
constexpr fenro::application::PermissionType kNotifications = 3;
constexpr fenro::application::Permission kAllow = 1;
constexpr fenro::application::Permission kDeny = 2;

}  // namespace

std::string windowTitle(std::string_view companyName) {
  if (companyName.empty()) return std::string(kProductTitle);
  return std::string(companyName) + " - " + std::string(kProductTitle);
}

// Built on windowTitle, so an empty company name gives "Chat - Koravel".
std::string chatTitle(std::string_view companyName) {
  return "Chat - " + windowTitle(companyName);
}

windowRef clientWindowRoom::newWindow(desktopApp& app, std::string_view role,
                                      std::string_view title, std::string_view address,
                                      std::int64_t width, std::int64_t height) {
  // The loading page navigates to what it is given: only the server's own pages.
  auto [target, internal] = config::ResolveInternal(app.cfg.Server, address);
  // Nothing has been made or stored yet, so callers can tell the refusal by `app.main` or
  // `app.chat` still being null.
  if (!internal) return nullptr;

  WebviewWindowOptions options;
  options.Name = std::string(role);
  options.Title = std::string(title);
  options.Width = static_cast<int>(width);
  options.Height = static_cast<int>(height);
  options.MinWidth = static_cast<int>(kMinExtent);
  options.MinHeight = static_cast<int>(kMinExtent);
  options.BackgroundColour = kBackground;
  // The resolved `target` goes in, not the caller's `address`: "/acme/chat" reaches the loading
  // page as a full address on the server.
  options.HTML = loadingPage(target);
  options.JS = documentStartText(app.cfg.Server, app.nonce, app.cfg.AlwaysShowScrollbars,
                                 scripts_.documentStart);
  options.Permissions = {{kMicrophone, kAllow}, {kCamera, kAllow}, {kNotifications, kDeny}};
  options.Windows.DisableMenu = true;
  // Placement takes the filled options and returns the ones used, so it must come last; a size or
  // state set after it would override the remembered placement.
  options = placements_.windowOptions(app, role, std::move(options));

  windowRef window = app.app->Window.NewWithOptions(std::move(options));
  placements_.trackWindow(app, window, role);
  // The window keeps the callbacks registered below, so a shared pointer captured in them would
  // keep the window alive through itself.
  const std::weak_ptr<fenro::application::Window> weak = window;
  // Every close is the loop's to decide: it hides the window or starts the exit.
  auto removeHook =
      window->RegisterHook(events::Common::WindowClosing,
                           [&app, weak](const std::shared_ptr<fenro::application::WindowEvent>& e) {
                             // Cancelled at once, because the loop handles the queued command only
                             // after this event has passed.
                             e->Cancel();
                             if (auto w = weak.lock())
                               app.enqueue({.action = "close", .window = w});
                           });
  // Any role but "main" lands in the chat slot. The cancel function is kept beside the window,
  // since a real close must remove the hook first.
  if (role == "main") {
    app.main = window;
    app.mainHookCancel = std::move(removeHook);
  } else {
    app.chat = window;
    app.chatHookCancel = std::move(removeHook);
  }
  // Whether the window's link menu is on; only the loop reads and writes it.
  auto linkTabs = std::make_shared<bool>(false);
  window->OnWindowEvent(events::Common::WindowRuntimeReady,
                        [&app, this, weak, linkTabs](const auto&) {
                          // The command captures `this` and the shared flag, so the room must
                          // outlive the queue, while the flag carries over from one page of the
                          // window to the next.
                          app.enqueue({.inspect = [this, weak, linkTabs](desktopApp& loop) {
                            if (auto w = weak.lock()) pageReady(loop, w, *linkTabs);
                          }});
                        });
  remotePageReady(window);
  return window;
}

void clientWindowRoom::remotePageReady(const windowRef& window) {
  const std::weak_ptr<fenro::application::Window> weak = window;
  // The service's pages load no page runtime of the framework: this is their ready report.
  for (const events::WindowEventType id :
       {events::Windows::WebViewNavigationCompleted, events::Mac::WebViewDidFinishNavigation,
        events::Linux::WindowLoadFinished}) {
    // All three platform events are registered whatever the platform. The message makes the
    // framework raise WindowRuntimeReady, which newWindow listens for.
    window->OnWindowEvent(id, [weak](const auto&) {
      if (auto w = weak.lock()) w->HandleMessage("fenro:runtime:ready");
    });
  }
}

void clientWindowRoom::pageReady(desktopApp& app, const windowRef& window, bool& linkTabs) const {
  const std::string_view role = app.roleOf(window);
  // The role is looked up only now, since the window may have been let go of while the command
  // waited in the queue.
  if ((role != "main" && role != "chat") || app.quitting) return;
  if (!linkTabs) {
    // A failure leaves `linkTabs` false, so the next page load tries again; the steps below run
    // either way.
    if (fenro::Result<> enabled = app.login->enableLinkTabs(app, window); enabled) {
      linkTabs = true;
    } else {
      app.logger.Warn("Native link menu unavailable", {{"error", enabled.error().Text()}});
    }
  }
  app.login->watchSessionResponses(app, window);
  inject(app, window);
  app.badges->updateBadges(app);
  app.login->scheduleSessionSave(app);
}

// Checks the role itself because it is public and can be called without pageReady.
void clientWindowRoom::inject(desktopApp& app, const windowRef& window) const {
  const std::string_view role = app.roleOf(window);
  if (role != "main" && role != "chat") return;
  const bridgeConfig config{.origin = app.cfg.Server,
                            .nonce = app.nonce,
                            .role = std::string(role),
                            .notifications = app.cfg.Notifications,
                            .chatVisible = app.chat != nullptr,
                            .alwaysShowScrollbars = app.cfg.AlwaysShowScrollbars};
  window->ExecJS(bridgeInjection(app.cfg.Server, app.nonce, config, scripts_.bridge));
  app.publishDesktopState();
}

void clientWindowRoom::openMain(desktopApp& app, std::string_view path) {
  // The exit has hidden the main window on the shutdown page.
  if (app.quitting) return;
  // Read before the mode is cleared, as the chat window's return below depends on it.
  const bool startup = !app.startupMode.empty();
  app.logger.Info("Main window requested", {{"backgroundStartup", startup}});
  // Must precede openChatWindow(app, true), which shows the chat only with an empty mode; left at
  // "tray", the chat would be made but not shown.
  app.startupMode.clear();
  if (app.cfg.Server.empty()) {
    app.settingsPage->showSettings(app);
    return;
  }
  if (!app.main) {
    newWindow(app, "main", windowTitle(app.companyName), app.cfg.Server, app.cfg.MainWidth,
              app.cfg.MainHeight);
    if (!app.main) return;
  }
  // An address off the server is ignored, and the window is still shown with the page it had.
  if (!path.empty()) {
    if (auto [address, internal] = config::ResolveInternal(app.cfg.Server, path); internal) {
      app.main->SetURL(address);
    }
  }
  // Only the first opening after a background start brings the chat back, and only if it was last
  // used as a window.
  if (startup && app.cfg.ChatInWindow && !app.chatPath.empty() && !app.chat) {
    openChatWindow(app, true);
  }
  placements_.showWindow(app, app.main);
  app.notifier->maybeAskForNotifications(app);
}

void clientWindowRoom::openChatWindow(desktopApp& app, bool automatic) {
  // Without a chat the main window opens instead. openMain calls back here only with a `chatPath`,
  // so the two cannot call each other endlessly.
  if (app.chatPath.empty()) {
    openMain(app, "");
    return;
  }
  auto [address, internal] = config::ResolveInternal(app.cfg.Server, app.chatPath);
  if (!internal) return;
  if (!app.chat) {
    // The user asked for the window: it opens normally, whatever it was at the last exit.
    if (!automatic) app.cfg.ChatWindow.Minimized = false;
    newWindow(app, "chat", chatTitle(app.companyName), address, app.cfg.ChatWidth,
              app.cfg.ChatHeight);
    if (!app.chat) return;
  }
  // Stored only once the window exists, so a failed creation does not change the preference.
  rememberChatWindow(app, true);
  // A user's request always shows the window. An automatic one leaves it alone during a background
  // start or when it was last minimised.
  if (!automatic || (app.startupMode.empty() && !app.cfg.ChatWindow.Minimized)) {
    placements_.showWindow(app, app.chat);
  }
  app.publishDesktopState();
}

void clientWindowRoom::openChatView(desktopApp& app) {
  if (app.cfg.ChatInWindow && !app.chatPath.empty()) {
    app.startupMode.clear();
    openChatWindow(app, false);
    return;
  }
  openChatTab(app);
}

// Leaves `ChatInWindow` as it is; giving up the window for good takes rememberChatWindow(app,
// false) as well.
void clientWindowRoom::closeChatWindow(desktopApp& app) {
  if (!app.chat) return;
  saveSizes(app);
  const windowRef chat = app.chat;
  // The hook has to go before Close, or it would cancel the close and queue another "close"
  // command.
  if (app.chatHookCancel) std::exchange(app.chatHookCancel, nullptr)();
  app.menus->removeTabMenu(app, chat);
  placements_.forget(chat);
  chat->Close();
  app.chat.reset();
  app.publishDesktopState();
}

void clientWindowRoom::rememberChatWindow(desktopApp& app, bool wanted) {
  // An unchanged preference costs no write of the settings file.
  if (wanted == app.cfg.ChatInWindow) return;
  app.cfg.ChatInWindow = wanted;
  if (auto saved = config::Save(app.settings, app.storable(app.cfg)); !saved) {
    app.logger.Warn("Could not save chat preference", {{"error", saved.error().Text()}});
  }
}

// Only existing windows are touched; one made later takes its title from the company name at that
// time.
void clientWindowRoom::updateWindowTitles(desktopApp& app) {
  if (app.main) app.main->SetTitle(windowTitle(app.companyName));
  if (app.chat) app.chat->SetTitle(chatTitle(app.companyName));
}

}  // namespace koravel::desktop
