#pragma once

// The client's toasts: the one-time question whether to show system notifications, the request
// for the system's permission, the toast of each new notice and the settings page's test toast.
// Everything here runs on the command loop; what has to wait (the question, the permission, the
// start of the toast service) waits in a task of its own and comes back as a closure command.
// Every toast reaches the toast service through the notification worker.
//
//   toastNotifications toasts(worker);     // worker: the registered notificationLifecycle
//   app.notifier = &toasts;
//   service->OnNotificationResponse([&app](const notifications::NotificationResult& r) {
//     if (auto click = notificationClick(r)) app.enqueue(std::move(*click));
//   });

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "desktop/internal/desktop/desktop.hpp"
#include "desktop/internal/desktop/notification_worker.hpp"
#include "desktop/internal/inbox/inbox.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/services/notifications/records.hpp"

namespace koravel::desktop {

inline constexpr std::string_view kQuestionTitle = "Koravel notifications";
inline constexpr std::string_view kQuestionMessage =
    "Allow system notifications for chat messages and workspace updates?\n\nYou can change this "
    "anytime in App settings. Unread badges work either way.";
inline constexpr std::string_view kNotificationsOffFirst =
    "allow system notifications in App settings first";
inline constexpr std::string_view kUnavailableCheckApp =
    "Notifications unavailable · check App settings";
inline constexpr std::string_view kUnavailableCheckSystem =
    "Notifications unavailable · check system settings";
inline constexpr std::string_view kTestSent =
    "window.showResult('Sent to your notification center. If no banner appears, check system "
    "notification settings and Do Not Disturb.')";

// Toast texts are cut to these many characters.
inline constexpr std::size_t kToastTitleLength = 120;
inline constexpr std::size_t kToastBodyLength = 240;

// Its tasks hold it and the controller: it outlives neither, and it waits for them when it goes.
class toastNotifications final : public clientToasts {
 public:
  explicit toastNotifications(std::shared_ptr<notificationLifecycle> worker)
      : worker_(std::move(worker)) {}
  toastNotifications(const toastNotifications&) = delete;
  toastNotifications& operator=(const toastNotifications&) = delete;
  // Once the worker has stopped, its tasks end at once.
  ~toastNotifications() override { tasks_.Wait(); }

  // deliverNotice, whose failure is logged and shown there.
  void deliver(desktopApp& app, const inbox::Notice& notice) override;
  void testNotification(desktopApp& app, bool notifications) override;
  void maybeAskForNotifications(desktopApp& app) override;
  void authorizeNotifications(desktopApp& app, std::function<void(desktopApp&)> then) override;
  void reportNotificationError(desktopApp& app, const fenro::Error& err) override;

  // Shows the notice as a toast and waits for the worker's answer; refused while notifications
  // are off or a permission request is under way.
  fenro::Result<> deliverNotice(desktopApp& app, const inbox::Notice& notice);
  // Records the answer to the question in the settings file; on an error the settings stay as
  // they were.
  fenro::Result<> saveNotificationChoice(desktopApp& app, bool enabled);
  // From a task of its own, counted like the others.
  void initializeNotifications(desktopApp& app) override;

 private:
  // Shows the question from a task of its own; the answer comes back as a closure command.
  void askForNotifications(desktopApp& app);
  void answerQuestion(desktopApp& app, std::optional<bool> answer);
  void finishAuthorization(desktopApp& app, const fenro::Result<>& granted);
  // Runs `work` as a task of its own, counted in `tasks_`.
  void spawn(std::function<void()> work);

  std::shared_ptr<notificationLifecycle> worker_;
  fenro::conc::WaitGroup tasks_;
};

// Whether the question is due now: no choice made, no question showing, a login known, no
// automatic start, not quitting, and the main window shown (not minimised) with no settings window
// in view.
[[nodiscard]] bool notificationQuestionDue(desktopApp& app);

// The toast of a notice for `session`: its id the kind, ":" and the notice's id; the title and
// body cut; the data the click road reads ("kind", "path", "session"). The path is the notice's
// own when it resolves on the server, else "/".
[[nodiscard]] notifications::NotificationOptions toastOptions(std::string_view server,
                                                              std::string_view session,
                                                              const inbox::Notice& notice);

// The "notification-click" command of a toast's activation; none for an activation that failed.
// Values of the data that are missing or not texts count as empty.
[[nodiscard]] std::optional<command> notificationClick(
    const notifications::NotificationResult& result);

}  // namespace koravel::desktop
