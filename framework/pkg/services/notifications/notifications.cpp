/*
 * Owns the process's one toast service and carries traffic in both directions between the
 * application and the platform notifier. Outgoing calls pass through to the notifier, with toasts
 * to send or update validated first, so that an invalid one returns its error without touching the
 * platform. Incoming activations arrive through the sink that the constructor installs and end in
 * the response callback, which is copied under a lock. The process's service lives in a slot that
 * New fills once and getNotificationService reads.
 */
#include "framework/pkg/services/notifications/notifications.hpp"

#include <mutex>
#include <utility>

namespace fenro::services::notifications {

namespace {

// Both guards are needed: the flag makes concurrent makers wait for one construction, while the
// lock covers readers that come through getNotificationService and do not touch the flag.
struct processService {
  std::once_flag made;
  std::shared_mutex lock;
  std::shared_ptr<NotificationService> service;
};

processService& slot() {
  // Never freed: activations may arrive until the process ends.
  static auto* shared = new processService();
  return *shared;
}

}  // namespace

std::shared_ptr<NotificationService> NotificationService::New() {
  processService& s = slot();
  std::call_once(s.made, [&s] {
    // Built before the lock is taken, so readers are not held up by the construction. Should it
    // throw, call_once leaves the flag unset and the next New tries again.
    auto service = std::make_shared<NotificationService>(newPlatformNotifier());
    std::unique_lock guard(s.lock);
    s.service = std::move(service);
  });
  return getNotificationService();
}

std::shared_ptr<NotificationService> getNotificationService() {
  processService& s = slot();
  std::shared_lock guard(s.lock);
  return s.service;
}

NotificationService::NotificationService(std::unique_ptr<platformNotifier> impl)
    : impl_(std::move(impl)) {
  impl_->setResultSink(
      [this](const NotificationResult& result) { handleNotificationResult(result); });
}

NotificationService::~NotificationService() {
  // The sink captured a bare this. Members die in reverse order of declaration, so without this
  // reset the callback and its lock would go before the notifier, which could still deliver into
  // them.
  impl_.reset();
}

std::string NotificationService::ServiceName() const {
  return "fenro/services/notifications";
}

Result<> NotificationService::ServiceStartup(const conc::Context& ctx,
                                             const application::ServiceOptions& options) {
  return impl_->Startup(ctx, options);
}

Result<> NotificationService::ServiceShutdown() {
  return impl_->Shutdown();
}

void NotificationService::OnNotificationResponse(ResponseCallback callback) {
  std::unique_lock guard(callbackLock_);
  notificationResultCallback_ = std::move(callback);
}

void NotificationService::handleNotificationResult(const NotificationResult& result) {
  // The copy keeps the running callback alive even when it replaces itself. A delivery that copied
  // the old callback before a replacement still runs it.
  ResponseCallback callback;
  {
    std::shared_lock guard(callbackLock_);
    callback = notificationResultCallback_;
  }
  if (callback) callback(result);
}

Result<bool> NotificationService::RequestNotificationAuthorization() {
  return impl_->RequestNotificationAuthorization();
}

Result<bool> NotificationService::CheckNotificationAuthorization() {
  return impl_->CheckNotificationAuthorization();
}

Result<> NotificationService::SendNotification(const NotificationOptions& options) {
  if (auto valid = validateNotificationOptions(options); !valid) return valid;
  return impl_->SendNotification(options);
}

Result<> NotificationService::SendNotificationWithActions(const NotificationOptions& options) {
  if (auto valid = validateNotificationOptions(options); !valid) return valid;
  return impl_->SendNotificationWithActions(options);
}

Result<> NotificationService::UpdateNotification(const NotificationOptions& options) {
  if (auto valid = validateNotificationOptions(options); !valid) return valid;
  return impl_->UpdateNotification(options);
}

Result<> NotificationService::RegisterNotificationCategory(const NotificationCategory& category) {
  return impl_->RegisterNotificationCategory(category);
}

Result<> NotificationService::RemoveNotificationCategory(const std::string& id) {
  return impl_->RemoveNotificationCategory(id);
}

Result<> NotificationService::RemoveAllPendingNotifications() {
  return impl_->RemoveAllPendingNotifications();
}

Result<> NotificationService::RemovePendingNotification(const std::string& id) {
  return impl_->RemovePendingNotification(id);
}

Result<> NotificationService::RemoveAllDeliveredNotifications() {
  return impl_->RemoveAllDeliveredNotifications();
}

Result<> NotificationService::RemoveDeliveredNotification(const std::string& id) {
  return impl_->RemoveDeliveredNotification(id);
}

Result<> NotificationService::RemoveNotification(const std::string& id) {
  return impl_->RemoveNotification(id);
}

std::optional<std::chrono::nanoseconds> scheduleDelay(
    const std::optional<NotificationSchedule>& schedule,
    std::chrono::system_clock::time_point now) {
  if (!schedule) return std::nullopt;
  // A positive DelaySeconds wins over At; zero or less falls through to it. With now at 1000 s, At
  // 1090 gives 90 s in nanoseconds, while At 1000 or 990 gives none.
  if (schedule->DelaySeconds > 0) return std::chrono::seconds(schedule->DelaySeconds);
  if (schedule->At > 0) {
    const std::chrono::system_clock::time_point at{std::chrono::seconds(schedule->At)};
    if (at > now) return std::chrono::duration_cast<std::chrono::nanoseconds>(at - now);
  }
  return std::nullopt;
}

}  // namespace fenro::services::notifications
