/*
 * Turns a notice into a system toast, and an activated toast back into a command for the client's
 * loop. Ordinary notices and the settings page's test toast both pass through deliverNotice, which
 * sends by the worker and keeps the app's notification error and the tray in step with the
 * outcome. The test toast first saves the choice and obtains authorization. The kind, path and
 * session stored in a toast's data are the values that its click reads back.
 */
#include <chrono>
#include <string>
#include <utility>

#include "desktop/internal/desktop/bridge.hpp"
#include "desktop/internal/desktop/notifications.hpp"

namespace koravel::desktop {

namespace {

// The data value under `key` when it is a text, else empty.
std::string dataText(const notifications::DataMap& data, const std::string& key) {
  auto it = data.find(key);
  if (it == data.end() || !it->second.is_string()) return {};
  return it->second.get<std::string>();
}

// Runs `script` in the settings window, when that window exists.
void showSettingsResult(desktopApp& app, std::string_view script) {
  if (app.setup) app.setup->ExecJS(std::string(script));
}

}  // namespace

notifications::NotificationOptions toastOptions(std::string_view server, std::string_view session,
                                                const inbox::Notice& notice) {
  // Any local process can activate a toast with data of its own making, so the click road opens
  // only paths on the server; a toast carries no other.
  const bool onServer = config::ResolveInternal(server, notice.Path).second;
  // An accepted path stays as it was written, not in its resolved form. "//elsewhere.example/a"
  // becomes "/", so the toast is still shown but leads to the server's root.
  const std::string path = onServer ? notice.Path : "/";
  // The kind in front keeps notices of different kinds apart when their IDs are equal: "chat:41"
  // and "notification:41".
  return {.ID = notice.Kind + ":" + notice.ID,
          .Title = firstCharacters(notice.Title, kToastTitleLength),
          .Body = firstCharacters(notice.Body, kToastBodyLength),
          .Data = {{"kind", notice.Kind}, {"path", path}, {"session", std::string(session)}}};
}

fenro::Result<> toastNotifications::deliverNotice(desktopApp& app, const inbox::Notice& notice) {
  fenro::Result<> shown;
  // While authorization is pending nothing is sent, even if the choice is already saved as on.
  if (app.cfg.NotificationChoiceMade && app.cfg.Notifications && !app.notificationAuthorizing) {
    shown = worker_->send(toastOptions(app.cfg.Server, app.session, notice));
  } else {
    shown = std::unexpected(fenro::Error(std::string(kNotificationsOffFirst)));
  }
  // A refusal for being switched off and a failed send both end here. The caller gets the precise
  // error, the tray only the general text.
  if (!shown) {
    app.logger.Warn("Notification could not be shown", {{"error", shown.error()}});
    app.notificationError = kUnavailableCheckSystem;
    app.tray->updateTray(app);
    return shown;
  }
  // The tray shows the connection status again.
  if (!app.notificationError.empty()) {
    // The tray is redrawn only if an error was showing, so ordinary deliveries leave it alone.
    app.notificationError.clear();
    app.tray->updateTray(app);
  }
  return {};
}

// The result can be dropped because deliverNotice has already logged a failure and shown it in the
// tray.
void toastNotifications::deliver(desktopApp& app, const inbox::Notice& notice) {
  (void)deliverNotice(app, notice);
}

void toastNotifications::testNotification(desktopApp& app, bool notifications) {
  if (!notifications) {
    showSettingsResult(app, showResultCall(kNotificationsOffFirst));
    return;
  }
  // Saving comes first: if it fails, authorization is not asked for.
  if (fenro::Result<> saved = saveNotificationChoice(app, true); !saved) {
    reportNotificationError(app, saved.error());
    return;
  }
  // The callback may run after this method has returned and uses this object, which must therefore
  // outlive the request.
  authorizeNotifications(app, [this](desktopApp& a) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The clock reading in nanoseconds gives each test toast an ID of its own.
    const inbox::Notice test{
        .ID = "test-" +
              std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
        .Kind = "notification",
        .Title = "Koravel is ready",
        .Body = "Chat and workspace updates will appear here.",
        .Path = "/"};
    if (fenro::Result<> shown = deliverNotice(a, test); !shown) {
      showSettingsResult(a, showResultCall("Notification failed: " + shown.error().Text()));
    } else {
      showSettingsResult(a, kTestSent);
    }
  });
}

// A failed activation gives no command. Missing values or values that are not texts become empty,
// and the command is still made.
std::optional<command> notificationClick(const notifications::NotificationResult& result) {
  if (result.Error) return std::nullopt;
  const notifications::DataMap& data = result.Response.UserInfo;
  return command{.action = "notification-click",
                 .raw = dataText(data, "session"),
                 .notice = {.Kind = dataText(data, "kind"), .Path = dataText(data, "path")}};
}

}  // namespace koravel::desktop
