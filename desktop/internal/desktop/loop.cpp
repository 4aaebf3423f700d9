/*
 * Runs the client's commands one at a time on the thread that calls loop. Callers on other threads
 * put commands in a bounded queue, and when it is full they either drop the command or wait; loop
 * takes commands out in between the work of two timers and hands each to run, which picks the part
 * that acts. Closing `done` ends it: senders give up and what is still queued is discarded.
 * `quitting` marks an earlier stage, in which the loop still turns but commands to open, show,
 * reload or close windows are ignored.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "desktop/internal/desktop/bridge.hpp"
#include "desktop/internal/desktop/desktop.hpp"
#include "framework/internal/random/random.hpp"
#include "framework/pkg/conc/select.hpp"
#include "framework/pkg/conc/task.hpp"

namespace koravel::desktop {

using fenro::conc::Clock;
using fenro::conc::TimePoint;

// 32 random bytes become 64 hex digits; the width of two keeps a leading zero, so a byte of 10
// gives "0a" rather than "a".
std::string makeNonce() {
  std::array<std::uint8_t, 32> bytes{};
  fenro::internal::random::Fill(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// Does not wait for room: false means the command was dropped, with a warning only when the queue
// is full.
bool commandPoster::enqueue(command cmd) const {
  if (done.Closed()) return false;
  if (commands.TrySend(std::move(cmd))) return true;
  // The queue closes only after `done`, so a refused send while `done` is open means it is full.
  if (done.Closed() || commands.Closed()) return false;
  logger.Warn(kQueueFullWarning);
  return false;
}

// Waits for room when the queue is full. On the loop's own thread that wait would not end by
// itself, since the loop is what makes the room.
bool commandPoster::enqueueWaiting(command cmd) const {
  if (done.Closed()) return false;
  return commands.Send(std::move(cmd));
}

void desktopApp::enqueue(command cmd) {
  (void)poster().enqueue(std::move(cmd));
}

void desktopApp::enqueueWaiting(command cmd) {
  poster().enqueueWaiting(std::move(cmd));
}

void desktopApp::rawMessage(const windowRef& window, const std::string& message,
                            const fenro::application::OriginInfo& origin) {
  // Exactly kMaxMessageBytes still passes; a longer message is dropped without a log line.
  if (message.size() > kMaxMessageBytes) return;
  // This runs on the window's own lane, which may wait: a dropped "session" or "notice" would
  // break the order the lane keeps. Only the end of the loop drops one.
  if (!poster().enqueueWaiting(
          {.action = "message", .window = window, .raw = message, .origin = origin})) {
    logger.Debug("Page message dropped at shut-down");
  }
}

void desktopApp::closeDone() {
  // Closed first, so that an enqueue refused by the closed queue finds `done` closed and logs no
  // false warning.
  done.Close();
  // Wakes a waiting sender; what is still queued is never read.
  commands.Close();
}

void desktopApp::loop() {
  fenro::conc::Ticker slow(timings.tick);
  fenro::conc::Ticker frequent(timings.frequent);
  const TimePoint start = Clock::now();
  nextScreenCheck_ = start + timings.screenCheck;
  nextActivityLog_ = start + timings.activityLog;
  bool running = true;
  while (running) {
    fenro::conc::Select(
        fenro::conc::OnReceive(done,
                               [&](const std::optional<fenro::conc::Unit>&) { running = false; }),
        fenro::conc::OnReceive(commands,
                               [&](std::optional<command> cmd) {
                                 if (!cmd) {
                                   running = false;
                                   return;
                                 }
                                 // A command can still be taken out after `done` has closed; it is
                                 // discarded here.
                                 if (!done.Closed()) run(*cmd);
                               }),
        fenro::conc::OnReceive(frequent.Ticks(),
                               [&](std::optional<TimePoint> t) {
                                 if (t) onFrequent(*t);
                               }),
        fenro::conc::OnReceive(slow.Ticks(), [&](const std::optional<TimePoint>& t) {
          if (t) onTick();
        }));
  }
}

void desktopApp::onFrequent(TimePoint t) {
  if (quitting) return;
  if (t > nextScreenCheck_) {
    windows->refreshScreens(*this);
    // Counted from this tick, so checks missed during a long command are not made up for.
    nextScreenCheck_ = t + timings.screenCheck;
  }
  // A default geometrySaveAt means that no save is due.
  if (geometrySaveAt != TimePoint{} && t > geometrySaveAt) windows->saveSizes(*this);
}

// The activity line is tied to the slow tick and comes at the first one past its deadline: with a
// 40 ms tick and a 60 ms interval, at about 80 ms.
void desktopApp::onTick() {
  tick();
  if (Clock::now() > nextActivityLog_) {
    logActivity();
    nextActivityLog_ = Clock::now() + timings.activityLog;
  }
}

void desktopApp::logActivity() {
  const auto pool = fenro::conc::detail::taskPoolStats();
  // Busy pool threads, but at least 1: 8 threads with 5 idle give 3, and 4 with 4 idle give 1.
  const std::int64_t tasks = std::max(1, pool.threads - pool.idle);
  logger.Info("Background loop active", {{"mainHidden", main != nullptr && !main->IsVisible()},
                                         {"chatOpen", chat != nullptr},
                                         {"sessionSavePending", cookiePending},
                                         {"tasks", tasks}});
}

// Goes on while quitting, as neither onTick nor run holds it back then.
void desktopApp::tick() {
  badges->updateBadges(*this);
  windows->refreshScreens(*this);
  const std::string call = tickCall(nonce, false);
  execGuarded(main, call);
  execGuarded(chat, call);
  // A default lastReady turns this check off. Past the timeout, each further tick sets the status
  // again until lastReady changes.
  if (lastReady != TimePoint{} && Clock::now() - lastReady > timings.readyTimeout) {
    status = kConnectionUnavailable;
    tray->updateTray(*this);
  }
}

// The order of the branches matters: what stands above the `quitting` test still runs during an
// exit, what stands below does not. A command with `inspect` runs that alone, and an unknown
// action does nothing.
void desktopApp::run(const command& cmd) {
  if (cmd.inspect) {
    cmd.inspect(*this);
    return;
  }
  const std::string_view action = cmd.action;
  if (action == "message") {
    // Filtered there: only the shutdown page's answer counts while quitting.
    message(cmd);
  } else if (action == "tick") {
    tick();
  } else if (action == "quit") {
    login->quit(*this, cmd.raw);
  } else if (quitting) {
    // The exit hides the windows and waits for the shutdown page: a click meanwhile must not open,
    // show, reload or close one.
    return;
  } else if (action == "open-main") {
    windows->openMain(*this, cmd.raw);
  } else if (action == "open-chat") {
    windows->openChatView(*this);
  } else if (action == "settings") {
    settingsPage->showSettings(*this);
  } else if (action == "reload") {
    if (main) main->Reload();
    if (chat) chat->Reload();
  } else if (action == "close") {
    close(cmd.window);
  } else if (action == "notification-click") {
    notificationClick(cmd);
  }
}

// The chat window is closed for good, the main window quits the client if close-to-tray is off,
// and what remains is hidden: the main window otherwise, and the settings window whatever that
// setting says.
void desktopApp::close(const windowRef& window) {
  const std::string_view role = roleOf(window);
  // A hook of a window the client has let go of meanwhile.
  if (role.empty()) return;
  logger.Info("Window close requested",
              {{"window", std::string(role)}, {"closeToTray", cfg.CloseToTray}});
  windows->saveSizes(*this);
  if (role == "chat") {
    windows->rememberChatWindow(*this, false);
    windows->closeChatWindow(*this);
    return;
  }
  if (role == "main" && !cfg.CloseToTray) {
    login->quit(*this, "main window closed; close-to-tray disabled");
    return;
  }
  window->Hide();
  publishDesktopState();
}

// cmd.raw is compared with the current session; an empty one is accepted.
void desktopApp::notificationClick(const command& cmd) {
  // A toast of an earlier login.
  if (!cmd.raw.empty() && cmd.raw != session) return;
  if (cmd.notice.Kind == "chat") {
    windows->openChatView(*this);
    return;
  }
  // Any local process can activate a toast with data of its own: a path off the server opens
  // the start page instead.
  if (!config::ResolveInternal(cfg.Server, cmd.notice.Path).second) {
    logger.Warn("Notification click path is not on the server", {{"path", cmd.notice.Path}});
    windows->openMain(*this, "/");
    return;
  }
  windows->openMain(*this, cmd.notice.Path);
}

// Does nothing without a main window or during an exit. chatVisible tells that a chat window
// exists, not that it is on the screen.
void desktopApp::publishDesktopState() {
  if (quitting || !main) return;
  const inbox::Unread unread = state.Counts();
  execGuarded(main, desktopStateCall(nonce, {.chatVisible = chat != nullptr,
                                             .unreadChats = unread.Chats,
                                             .unreadNotifications = unread.Notifications,
                                             .chatActivity = chatActivity,
                                             .notificationActivity = notificationActivity}));
}

// A null window is skipped, so tick can pass main and chat without asking whether they are open.
void desktopApp::execGuarded(const windowRef& window, std::string_view call) const {
  if (window) window->ExecJS(guardScript(cfg.Server, call));
}

std::string_view desktopApp::roleOf(const windowRef& window) const {
  // Without this test a null window would equal a null main, chat or setup and get that one's
  // role.
  if (!window) return {};
  if (window == main) return "main";
  if (window == chat) return "chat";
  if (window == setup) return "settings";
  return {};
}

// Works on a copy: storedServer, when set, replaces the server there, and the caller's
// configuration keeps its own.
config::Config desktopApp::storable(config::Config running) const {
  if (storedServer) running.Server = *storedServer;
  return running;
}

}  // namespace koravel::desktop
