#pragma once

// The client's controller and its command loop. Every piece of client state lives in one
// `desktopApp`, and only the loop task touches it: framework callbacks, page messages, menu and
// tray clicks, window hooks and timers build a `command` and `enqueue` it; the loop carries the
// commands out one at a time, so the client's own state needs no lock.
//
//   desktopApp app;                 // filled by start-up
//   app.nonce = makeNonce();
//   conc::Spawn([&] { app.loop(); });
//   app.enqueue({.action = "open-main"});
//   ...
//   app.closeDone();                // at shut-down: the loop ends, later commands are dropped
//
// The loop reaches the windows, the tray and its menus, toasts, badges and the login keeping
// through the narrow interfaces below; each of their calls runs on the loop with the controller.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/internal/config/config.hpp"
#include "desktop/internal/inbox/inbox.hpp"
#include "framework/pkg/application/window/window.hpp"
#include "framework/pkg/conc/queue.hpp"
#include "framework/pkg/conc/timer.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/logging/logger.hpp"

namespace fenro::application {
class App;
}

namespace koravel::desktop {

class desktopApp;
struct packet;

using windowRef = std::shared_ptr<fenro::application::Window>;

// The client's windows: opening, closing, titles and placement of the main, chat and settings
// windows.
class clientWindows {
 public:
  virtual ~clientWindows() = default;
  // Creates a window of the role ("main" or "chat") showing `address` behind the loading page,
  // placed by its saved geometry and the start-up mode (hidden or minimised during an automatic
  // start); the caller keeps it as the role's window.
  virtual windowRef newWindow(desktopApp& app, std::string_view role, std::string_view title,
                              std::string_view address, std::int64_t width,
                              std::int64_t height) = 0;
  // Shows the main window at `path` on the server ("" for its current page); ends the start-up
  // mode.
  virtual void openMain(desktopApp& app, std::string_view path) = 0;
  virtual void openChatView(desktopApp& app) = 0;
  virtual void openChatTab(desktopApp& app) = 0;
  virtual void openPageTab(desktopApp& app, std::string_view path, bool duplicate) = 0;
  // `automatic`: opened because the preference asks for it, not by the user.
  virtual void openChatWindow(desktopApp& app, bool automatic) = 0;
  virtual void closeChatWindow(desktopApp& app) = 0;
  // Stores whether chat is wanted in a window of its own.
  virtual void rememberChatWindow(desktopApp& app, bool wanted) = 0;
  virtual void updateWindowTitles(desktopApp& app) = 0;
  virtual void saveSizes(desktopApp& app) = 0;
  virtual void refreshScreens(desktopApp& app) = 0;
};

// The settings window and its page.
class clientSettings {
 public:
  virtual ~clientSettings() = default;
  virtual void showSettings(desktopApp& app) = 0;
  // Pushes the current settings into the page.
  virtual void refreshSettings(desktopApp& app) = 0;
  // Applies the page's form.
  virtual void configure(desktopApp& app, const packet& form) = 0;
};

// The tray icon, its menu and the application menu.
class clientTray {
 public:
  virtual ~clientTray() = default;
  // Rewrites the status and unread lines, refreshes the badges and publishes the desktop state.
  virtual void updateTray(desktopApp& app) = 0;
  // Shows or hides the "Open chat" items.
  virtual void showChatMenuItems(desktopApp& app, bool shown) = 0;
};

// The native menus a page asks for.
class clientMenus {
 public:
  virtual ~clientMenus() = default;
  virtual void showTabMenu(desktopApp& app, const windowRef& window, std::int64_t x, std::int64_t y,
                           std::string_view path, std::int64_t tabID, bool pinned) = 0;
  virtual void showAppMenu(desktopApp& app, const windowRef& window, std::int64_t x,
                           std::int64_t y) = 0;
  // Unregisters and destroys the window's two context menus; the client closes the window next.
  virtual void removeTabMenu(desktopApp& app, const windowRef& window) = 0;
};

// Toasts and the notification question.
class clientToasts {
 public:
  virtual ~clientToasts() = default;
  virtual void deliver(desktopApp& app, const inbox::Notice& notice) = 0;
  virtual void testNotification(desktopApp& app, bool notifications) = 0;
  // Asks whether to show notifications, when that is due.
  virtual void maybeAskForNotifications(desktopApp& app) = 0;
  // Starts one request for the system's permission; `then` (may be empty) runs on the loop after a
  // granted one. The settings window's "configure" continues through it.
  virtual void authorizeNotifications(desktopApp& app, std::function<void(desktopApp&)> then) = 0;
  // Logs a notification failure and shows it in the tray and the settings window.
  virtual void reportNotificationError(desktopApp& app, const fenro::Error& err) = 0;
  // At start-up, when notifications are on and chosen: starts the toast service ahead of the
  // first toast, without waiting; a failure comes back to the loop and is reported.
  virtual void initializeNotifications(desktopApp& app) = 0;
};

// The taskbar badges.
class clientBadges {
 public:
  virtual ~clientBadges() = default;
  virtual void updateBadges(desktopApp& app) = 0;
};

// Login keeping and the client's orderly exit.
class clientSession {
 public:
  virtual ~clientSession() = default;
  // Saves the login cookie now; after "exit-ready" this is the final save, then the client quits.
  virtual void preserveSession(desktopApp& app) = 0;
  virtual void scheduleSessionSave(desktopApp& app) = 0;
  // Begins the client's exit; sets `quitting`.
  virtual void quit(desktopApp& app, std::string_view reason) = 0;
  // The Windows session is about to end, without the client's exit: saves the window sizes and
  // the login cookie now. `saved` runs once, from any task, when both are done.
  virtual void saveBeforeSessionEnd(desktopApp& app, std::function<void()> saved) = 0;
  // Adds "Open in new tab" to the browser's menu of the server's links in a client window; the
  // caller tries again at the next ready page after an error.
  [[nodiscard]] virtual fenro::Result<> enableLinkTabs(desktopApp& app,
                                                       const windowRef& window) = 0;
  // Schedules a save for every response of the server's pages in the window; called when a client
  // window's page reports the runtime ready.
  virtual void watchSessionResponses(desktopApp& app, const windowRef& window) = 0;
};

// The system's handler of an address (the default browser or mail program).
class clientBrowser {
 public:
  virtual ~clientBrowser() = default;
  virtual void openURL(const std::string& url) = 0;
};

// One entry of the command queue; each sender fills what its action needs.
struct command {
  std::string action;  // ignored when `inspect` is set
  windowRef window;
  std::string raw;
  std::optional<fenro::application::OriginInfo> origin;  // page messages only
  inbox::Notice notice;
  std::function<void(desktopApp&)> inspect;  // a closure command, run on the loop
};

inline constexpr std::size_t kCommandCapacity = 256;

// Puts commands on a controller's queue as its `enqueue` does, holding only the queues and the
// log: what timers and framework callbacks keep, since they may fire after the controller is gone.
struct commandPoster {
  fenro::conc::Queue<command> commands;
  fenro::conc::Queue<fenro::conc::Unit> done;
  fenro::logging::Logger logger;

  // Whether the command was queued.
  bool enqueue(command cmd) const;
  // Waits for room; false once `done` is closed.
  bool enqueueWaiting(command cmd) const;
};
// A page message longer than this never reaches the queue.
inline constexpr std::size_t kMaxMessageBytes = 131072;
inline constexpr std::string_view kQueueFullWarning =
    "Desktop event queue full; next snapshot will reconcile unread state";
inline constexpr std::string_view kConnecting = "Connecting…";
inline constexpr std::string_view kConnectionUnavailable = "Connection unavailable · use Reconnect";

// The loop's periods; tests shorten them.
struct loopTimings {
  fenro::conc::Duration tick = std::chrono::seconds(30);
  fenro::conc::Duration frequent = std::chrono::milliseconds(500);
  fenro::conc::Duration screenCheck = std::chrono::seconds(5);
  fenro::conc::Duration activityLog = std::chrono::minutes(5);
  fenro::conc::Duration readyTimeout = std::chrono::seconds(90);
};

class desktopApp {
 public:
  desktopApp() = default;
  desktopApp(const desktopApp&) = delete;
  desktopApp& operator=(const desktopApp&) = delete;

  // From any task; never blocks. Dropped silently once `done` is closed, dropped with a warning
  // when the queue is full.
  void enqueue(command cmd);
  // The one sender that waits for room instead: until the command is queued or `done` closes.
  void enqueueWaiting(command cmd);
  // What enqueues for this controller from tasks that may outlive it.
  [[nodiscard]] commandPoster poster() const { return {commands, done, logger}; }
  // The page-message callback of the framework: queues a "message" command, waiting for room on
  // the window's lane; dropped (with a debug line) only once `done` is closed.
  void rawMessage(const windowRef& window, const std::string& message,
                  const fenro::application::OriginInfo& origin);
  // Closes `done`: the loop returns and every later enqueue is a no-op.
  void closeDone();

  // The loop body; returns once `done` is closed. Commands still queued are discarded.
  void loop();
  // The 30-second work, also run for a "tick" command.
  void tick();
  // Handles one bridge packet; called only by the loop.
  void message(const command& cmd);
  // Runs one command as the loop does.
  void run(const command& cmd);

  // The main window's desktop-state script, unless quitting or without a main window.
  void publishDesktopState();
  // Runs `call` in the window behind the server-origin guard; nothing for a missing window.
  void execGuarded(const windowRef& window, std::string_view call) const;

  // Which of the client's windows `window` is: "main", "chat", "settings", or "" for none.
  [[nodiscard]] std::string_view roleOf(const windowRef& window) const;
  // The settings as the file is to keep them: a server given for this run only stays out.
  [[nodiscard]] config::Config storable(config::Config running) const;

  fenro::application::App* app = nullptr;
  config::Config cfg;
  // The settings file's server while the command line names another for this run; none once the
  // user saves a server in the settings window.
  std::optional<std::string> storedServer;
  std::string settings;
  std::string nonce;
  windowRef main;
  windowRef chat;
  windowRef setup;
  std::string companyName;
  std::string companyPath;
  bool notificationPromptShowing = false;
  bool notificationAuthorizing = false;
  std::function<void()> notificationAfterAuthorization;
  inbox::State state;
  fenro::conc::Queue<command> commands{kCommandCapacity};
  fenro::conc::Queue<fenro::conc::Unit> done;
  std::string session;
  std::string chatPath;
  std::string status{kConnecting};
  std::function<void()> mainHookCancel;
  std::function<void()> chatHookCancel;
  fenro::conc::TimePoint lastReady{};  // zero: never
  std::string notificationError;
  bool cookiePending = false;
  bool cookieAgain = false;
  std::uint64_t cookieRequest = 0;
  std::optional<fenro::conc::Timer> cookieTimer;
  bool quitting = false;
  bool exitReady = false;
  std::string theme;
  std::uint64_t chatActivity = 0;
  std::uint64_t notificationActivity = 0;
  bool pendingChatTab = false;
  fenro::conc::TimePoint geometrySaveAt{};  // zero: none
  std::string screenLayout;
  std::string startupMode;

  // What the loop talks to; all of them are set before the loop starts.
  clientWindows* windows = nullptr;
  clientSettings* settingsPage = nullptr;
  clientTray* tray = nullptr;
  clientMenus* menus = nullptr;
  clientToasts* notifier = nullptr;
  clientBadges* badges = nullptr;
  clientSession* login = nullptr;
  clientBrowser* browser = nullptr;
  fenro::logging::Logger logger;
  loopTimings timings;

 private:
  void close(const windowRef& window);
  void notificationClick(const command& cmd);
  void onFrequent(fenro::conc::TimePoint t);
  void onTick();
  void logActivity();
  // Whether a page message's documents are pages of the configured server.
  bool fromServer(const std::optional<fenro::application::OriginInfo>& origin);
  void dispatch(const packet& p, std::string_view role, const windowRef& window);
  void sessionFlow(const packet& p);
  void noticeFlow(const packet& p);

  fenro::conc::TimePoint nextScreenCheck_{};
  fenro::conc::TimePoint nextActivityLog_{};
  config::OriginMatcher serverOrigin_;
};

// 32 random bytes as 64 lowercase hexadecimal digits.
[[nodiscard]] std::string makeNonce();

}  // namespace koravel::desktop
