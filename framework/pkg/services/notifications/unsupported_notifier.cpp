/*
 * Stands in as a notifier where notifications are not supported: apart from setting the sink and
 * shutting down, every call fails with the same error. The class holds no state, so calls may come
 * in any order, and callers get at it only through the platformNotifier interface.
 */
#include "framework/pkg/services/notifications/unsupported_notifier.hpp"

#include "framework/pkg/application/core/platform.hpp"

namespace fenro::services::notifications {

namespace {

// A new operation in the interface should return none() here, or the wrapped error if it yields a
// value.
class unsupportedNotifier final : public platformNotifier {
 public:
  // Nothing is ever shown, so nothing is ever activated.
  void setResultSink(resultSink) override {}
  Result<bool> CheckNotificationAuthorization() override { return std::unexpected(unsupported()); }
  Result<> RegisterNotificationCategory(const NotificationCategory&) override { return none(); }
  Result<> RemoveAllDeliveredNotifications() override { return none(); }
  Result<> RemoveAllPendingNotifications() override { return none(); }
  Result<> RemoveDeliveredNotification(const std::string&) override { return none(); }
  Result<> RemoveNotification(const std::string&) override { return none(); }
  Result<> RemoveNotificationCategory(const std::string&) override { return none(); }
  Result<> RemovePendingNotification(const std::string&) override { return none(); }
  Result<bool> RequestNotificationAuthorization() override {
    return std::unexpected(unsupported());
  }
  Result<> SendNotification(const NotificationOptions&) override { return none(); }
  Result<> SendNotificationWithActions(const NotificationOptions&) override { return none(); }
  // Succeeds although Startup fails, so shutting down adds no second error.
  Result<> Shutdown() override { return {}; }
  Result<> Startup(const conc::Context&, const application::ServiceOptions&) override {
    return none();
  }
  Result<> UpdateNotification(const NotificationOptions&) override { return none(); }

 private:
  // Single source of the error: none() wraps it for Result<>, and the two authorization calls wrap
  // it themselves for Result<bool>.
  static Error unsupported() { return application::notSupported("notifications"); }
  static Result<> none() { return std::unexpected(unsupported()); }
};

}  // namespace

std::unique_ptr<platformNotifier> newUnsupportedNotifier() {
  return std::make_unique<unsupportedNotifier>();
}

}  // namespace fenro::services::notifications
