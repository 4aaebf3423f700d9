/*
 * Lets a test drive the controller without real windows, tray or toasts behind it. clientFixture
 * wires one desktopApp to a recordingRooms object that fills all the interface pointers, to three
 * recordingWindow objects and to a recordingLog. A test builds a page message with the fixture,
 * hands it straight to the controller's `run`, and then compares the noted calls, the log records
 * or a fingerprint of the state. Each recorder keeps its own list under its own lock, so order is
 * known within one recorder but not between the rooms and a window.
 */
#pragma once

// Recording doubles of the client's windows and of the rooms the loop talks to: every call is
// noted as a text, in order, so tests compare what the loop did with a list.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/internal/desktop/bridge.hpp"
#include "desktop/internal/desktop/desktop.hpp"
#include "framework/pkg/application/testing/window_testing.hpp"
#include "framework/pkg/logging/handler.hpp"
#include "framework/pkg/logging/logger.hpp"

namespace koravel::desktop::testing {

using namespace fenro::application;  // NOLINT: the window interface's own types
namespace events = fenro::events;
namespace logging = fenro::logging;
using fenro::Result;

// A window that notes ExecJS, Hide, Show, Reload and SetURL.
class recordingWindow final : public fenro::application::testing::inertWindow {
 public:
  explicit recordingWindow(std::string windowName) : name(std::move(windowName)) {}

  // Returns a copy made under the lock, so a test can compare it while later calls are still being
  // appended.
  [[nodiscard]] std::vector<std::string> calls() const {
    std::lock_guard guard(mu_);
    return calls_;
  }
  void clear() {
    std::lock_guard guard(mu_);
    calls_.clear();
  }

  void ExecJS(const std::string& script) override { note("ExecJS " + script); }
  fenro::application::Window& Hide() override {
    note("Hide");
    visible = false;
    return *this;
  }
  // Answers from the flag that Show and Hide keep and notes nothing, so asking does not disturb
  // the compared list. A test can set `visible` itself to begin with a hidden window.
  bool IsVisible() override { return visible; }
  std::string Name() const override { return name; }
  void Reload() override { note("Reload"); }
  fenro::application::Window& SetURL(const std::string& url) override {
    note("SetURL " + url);
    return *this;
  }
  fenro::application::Window& Show() override {
    note("Show");
    visible = true;
    return *this;
  }

  std::string name;
  bool visible = true;

 private:
  // The lock covers `calls_` only; `visible` is read and written without it.
  void note(std::string call) {
    std::lock_guard guard(mu_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

// Every room of the client at once. Calls that change state in the real rooms change the same
// fields here, so the loop sees what it would see.
class recordingRooms final : public clientWindows,
                             public clientSettings,
                             public clientTray,
                             public clientMenus,
                             public clientToasts,
                             public clientBadges,
                             public clientSession,
                             public clientBrowser {
 public:
  // Each assignment converts `this` to a different base, so one object answers for every
  // interface. The controller keeps plain pointers, so this object must outlive its use by `app`.
  void attach(desktopApp& app) {
    app.windows = this;
    app.settingsPage = this;
    app.tray = this;
    app.menus = this;
    app.notifier = this;
    app.badges = this;
    app.login = this;
    app.browser = this;
  }

  [[nodiscard]] std::vector<std::string> calls() const {
    std::lock_guard guard(mu_);
    return calls_;
  }
  void clear() {
    std::lock_guard guard(mu_);
    calls_.clear();
  }

  // Hands back a fresh window without storing it in `app`, since the caller keeps it as the role's
  // window. Role "chat", title "Chat", address "/c" and size 800 by 600 are noted as "newWindow
  // chat Chat /c 800x600".
  windowRef newWindow(desktopApp&, std::string_view role, std::string_view title,
                      std::string_view address, std::int64_t width, std::int64_t height) override {
    note("newWindow " + std::string(role) + " " + std::string(title) + " " + std::string(address) +
         " " + std::to_string(width) + "x" + std::to_string(height));
    return std::make_shared<recordingWindow>(std::string(role));
  }
  void openMain(desktopApp& app, std::string_view path) override {
    note("openMain " + std::string(path));
    // The interface promises that opening the main window ends the start-up mode, so code that
    // runs afterwards must find it empty here too.
    app.startupMode.clear();
  }
  void openChatView(desktopApp&) override { note("openChatView"); }
  void openChatTab(desktopApp&) override { note("openChatTab"); }
  void openPageTab(desktopApp&, std::string_view path, bool duplicate) override {
    note("openPageTab " + std::string(path) + (duplicate ? " duplicate" : ""));
  }
  void openChatWindow(desktopApp& app, bool automatic) override {
    note(automatic ? "openChatWindow automatic" : "openChatWindow");
    // This is a new window, not the one the fixture made. Its calls are found through app.chat,
    // while the fixture's `chat` still holds the earlier window's list.
    app.chat = std::make_shared<recordingWindow>("chat");
  }
  void closeChatWindow(desktopApp& app) override {
    note("closeChatWindow");
    // Only the controller's reference goes; a test that shares the window can still read its
    // calls.
    app.chat.reset();
  }
  void rememberChatWindow(desktopApp& app, bool wanted) override {
    note(wanted ? "rememberChatWindow true" : "rememberChatWindow false");
    // Changes the running settings in memory only; no settings file is written.
    app.cfg.ChatInWindow = wanted;
  }
  void updateWindowTitles(desktopApp&) override { note("updateWindowTitles"); }
  void saveSizes(desktopApp& app) override {
    note("saveSizes");
    // Zero means that no save is due, so the pending save counts as done once this has run.
    app.geometrySaveAt = {};
  }
  void refreshScreens(desktopApp&) override { note("refreshScreens"); }

  void showSettings(desktopApp&) override { note("showSettings"); }
  void refreshSettings(desktopApp&) override { note("refreshSettings"); }
  void configure(desktopApp&, const packet& form) override { note("configure " + form.Server); }

  // Notes the status as it stands at the time of the call, which lets a test check that the status
  // was changed before the tray was refreshed. Unlike the real tray it does not go on to refresh
  // badges, so an "updateBadges" note comes from a direct call.
  void updateTray(desktopApp& app) override { note("updateTray " + app.status); }
  void showChatMenuItems(desktopApp&, bool shown) override {
    note(shown ? "showChatMenuItems true" : "showChatMenuItems false");
  }

  void showTabMenu(desktopApp&, const windowRef& window, std::int64_t x, std::int64_t y,
                   std::string_view path, std::int64_t tabID, bool pinned) override {
    // `window` must not be null, because its name is part of the note. A pinned tab 3 of the main
    // window at 10,20 with path "/acme" gives "showTabMenu main 10,20 /acme 3 pinned".
    note("showTabMenu " + window->Name() + " " + std::to_string(x) + "," + std::to_string(y) + " " +
         std::string(path) + " " + std::to_string(tabID) + (pinned ? " pinned" : ""));
  }
  void showAppMenu(desktopApp& app, const windowRef& window, std::int64_t x,
                   std::int64_t y) override {
    note("showAppMenu " + window->Name() + " " + std::to_string(x) + "," + std::to_string(y) + " " +
         app.theme);
  }
  void removeTabMenu(desktopApp&, const windowRef& window) override {
    note("removeTabMenu " + window->Name());
  }

  void deliver(desktopApp&, const inbox::Notice& notice) override {
    note("deliver " + notice.Kind + ":" + notice.ID);
  }
  void testNotification(desktopApp&, bool notifications) override {
    note(notifications ? "testNotification true" : "testNotification false");
  }
  void maybeAskForNotifications(desktopApp&) override { note("maybeAskForNotifications"); }
  // Asks nobody and runs nothing: the continuation is kept in `authorized`, and a test plays the
  // granted permission by calling it with the controller. A later request replaces the kept one,
  // even with an empty function, so check it before calling.
  void authorizeNotifications(desktopApp&, std::function<void(desktopApp&)> then) override {
    note(then ? "authorizeNotifications then" : "authorizeNotifications");
    authorized = std::move(then);
  }
  void reportNotificationError(desktopApp&, const fenro::Error& err) override {
    note("reportNotificationError " + err.Text());
  }
  void initializeNotifications(desktopApp&) override { note("initializeNotifications"); }

  void updateBadges(desktopApp&) override { note("updateBadges"); }

  void preserveSession(desktopApp&) override { note("preserveSession"); }
  void scheduleSessionSave(desktopApp&) override { note("scheduleSessionSave"); }
  void quit(desktopApp& app, std::string_view reason) override {
    note("quit " + std::string(reason));
    // The interface makes quit responsible for this flag, so the controller sees the exit as begun
    // as soon as the call returns.
    app.quitting = true;
  }
  void saveBeforeSessionEnd(desktopApp&, std::function<void()> saved) override {
    note("saveBeforeSessionEnd");
    // Runs before this call returns, which meets the promise of exactly one call; `saved` must not
    // be empty, since calling an empty std::function throws.
    saved();
  }
  // The call is noted whether it succeeds or fails. The error is copied, not consumed, so every
  // further call fails until a test resets `linkTabsError`; that is how a retry at the next ready
  // page can be played through.
  fenro::Result<> enableLinkTabs(desktopApp&, const windowRef& window) override {
    note("enableLinkTabs " + window->Name());
    if (linkTabsError) return std::unexpected(*linkTabsError);
    return {};
  }
  void watchSessionResponses(desktopApp&, const windowRef& window) override {
    note("watchSessionResponses " + window->Name());
  }

  void openURL(const std::string& url) override { note("openURL " + url); }

  // What enableLinkTabs answers while set.
  std::optional<fenro::Error> linkTabsError;
  // What the last authorizeNotifications was to run once permission is granted.
  std::function<void(desktopApp&)> authorized;

 private:
  void note(std::string call) {
    std::lock_guard guard(mu_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

// Keeps the messages of the log lines written, with their level.
class recordingLog final : public logging::Handler {
 public:
  // Accepts every level, so debug lines, such as the one for a dropped page message, can be
  // checked as well.
  [[nodiscard]] bool Enabled(logging::Level) const override { return true; }
  void Handle(const logging::Record& record) override {
    std::lock_guard guard(mu_);
    records_.push_back(record);
  }
  [[nodiscard]] std::shared_ptr<logging::Handler> WithAttrs(
      std::span<const logging::Attr>) const override {
    return std::make_shared<recordingLog>();
  }
  [[nodiscard]] std::vector<logging::Record> records() const {
    std::lock_guard guard(mu_);
    return records_;
  }
  // Counts records whose message equals the text exactly; a longer message that merely contains it
  // does not count, and attributes are not looked at.
  [[nodiscard]] std::size_t count(std::string_view message) const {
    std::lock_guard guard(mu_);
    std::size_t n = 0;
    for (const auto& r : records_) n += r.message == message ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::vector<logging::Record> records_;
};

inline constexpr std::string_view kServer = "https://koravel.example";
inline constexpr std::string_view kNonce =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The ExecJS call the loop makes for `call` behind the server guard.
[[nodiscard]] inline std::string guarded(std::string_view call) {
  // The prefix has to match the one recordingWindow::ExecJS writes. The guard is built for
  // kServer, so a test that configures another server must build its own expected text.
  return "ExecJS " + guardScript(kServer, call);
}

// A controller with its three windows, recording rooms and log, configured for kServer.
class clientFixture {
 public:
  // The members are already built when this body runs, so the controller can share the fixture's
  // windows and log. The loop is not started; commands run when a test calls `run` or `send`.
  clientFixture() {
    rooms.attach(app);
    app.cfg.Server = std::string(kServer);
    app.nonce = std::string(kNonce);
    app.main = main;
    app.chat = chat;
    app.setup = setup;
    app.logger = logging::Logger(log);
  }

  // A page message from `window` of the server's top-level page.
  [[nodiscard]] command pageMessage(const windowRef& window, std::string raw) const {
    // Both addresses lie on kServer and the message comes from the main frame. A test of the
    // origin check can change one field of the returned command and run it.
    return {.action = "message",
            .window = window,
            .raw = std::move(raw),
            .origin = OriginInfo{.Origin = std::string(kServer) + "/acme",
                                 .TopOrigin = std::string(kServer) + "/",
                                 .IsMainFrame = true}};
  }
  // A packet of this run with the given type and further keys (a JSON object's inside).
  [[nodiscard]] static std::string packetText(std::string_view type, std::string_view more = {}) {
    // `more` is pasted in unescaped after a comma, so it must be valid JSON members without the
    // outer braces: type "x" with more "\"a\":1" ends in "type":"x","a":1}. The nonce is kNonce,
    // so a test that changes app.nonce gets packets of another run.
    std::string text = "{\"version\":1,\"nonce\":\"" + std::string(kNonce) + "\",\"type\":\"" +
                       std::string(type) + "\"";
    if (!more.empty()) text += "," + std::string(more);
    return text + "}";
  }
  // Runs the message at once on the calling task, bypassing rawMessage and the queue, so its
  // effects are there when this returns.
  void send(const windowRef& window, std::string_view type, std::string_view more = {}) {
    app.run(pageMessage(window, packetText(type, more)));
  }

  // Everything a packet may change, as one comparable text.
  [[nodiscard]] std::string fingerprint() const {
    // Meant for comparing before and after a packet: equal texts mean that none of these fields
    // changed and no call was recorded. The flags add a word only when set, so exitReady and
    // quitting together read "exitquit". Log lines and `cfg` are not included, though a changed
    // ChatInWindow shows through the rememberChatWindow note.
    const auto unread = app.state.Counts();
    std::string out = app.session + "|" + app.chatPath + "|" + app.companyName + "|" +
                      app.companyPath + "|" + app.status + "|" + app.theme + "|" + app.startupMode +
                      "|" + std::to_string(app.lastReady.time_since_epoch().count()) + "|" +
                      std::to_string(app.chatActivity) + "|" +
                      std::to_string(app.notificationActivity) + "|" +
                      std::to_string(unread.Chats) + "|" + std::to_string(unread.Notifications) +
                      "|" + (app.exitReady ? "exit" : "") + (app.quitting ? "quit" : "") +
                      (app.pendingChatTab ? "pending" : "") + (app.chat ? "chat" : "");
    for (const auto& c : rooms.calls()) out += "|" + c;
    // Reads the fixture's own windows, not those `app` currently holds; a chat window opened later
    // contributes only the last flag above.
    for (const auto& c : main->calls()) out += "|main " + c;
    for (const auto& c : chat->calls()) out += "|chat " + c;
    for (const auto& c : setup->calls()) out += "|setup " + c;
    return out;
  }

  // Empties the call lists only; the controller's fields, the windows' visibility and the log
  // records stay as they are.
  void clearCalls() {
    rooms.clear();
    main->clear();
    chat->clear();
    setup->clear();
  }

  std::shared_ptr<recordingLog> log = std::make_shared<recordingLog>();
  recordingRooms rooms;
  std::shared_ptr<recordingWindow> main = std::make_shared<recordingWindow>("main");
  std::shared_ptr<recordingWindow> chat = std::make_shared<recordingWindow>("chat");
  std::shared_ptr<recordingWindow> setup = std::make_shared<recordingWindow>("settings");
  // Declared last so that it is destroyed first, while the rooms it points to still exist.
  desktopApp app;
};

}  // namespace koravel::desktop::testing
