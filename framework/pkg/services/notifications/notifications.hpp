#pragma once

// The toast service: one per process. It checks a toast's options before anything reaches the
// system, forwards every operation to the platform notifier, and hands every answer of the user
// (a click, a button, a typed reply) to one response callback.
//
//   auto service = notifications::NotificationService::New();
//   service->OnNotificationResponse([](const NotificationResult& r) { /* enqueue it */ });
//   if (auto r = service->ServiceStartup(ctx, {.Host = app->Host()}); !r) ...
//   service->SendNotification({.ID = "42", .Title = "A", .Body = "B"});

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "framework/pkg/application/core/options.hpp"
#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/services/notifications/records.hpp"

namespace fenro::services::notifications {

// Where a notifier hands the result of every activation, on the thread that delivers it.
using resultSink = std::function<void(const NotificationResult&)>;

// The platform side. Authorisation answers whether toasts are granted. Startup takes the
// application from the options' Host.
class platformNotifier {
 public:
  virtual ~platformNotifier() = default;
  // Given once by the service that owns the notifier, before Startup; a notifier that is
  // destroyed hands nothing more to it.
  virtual void setResultSink(resultSink sink) = 0;
  virtual Result<bool> CheckNotificationAuthorization() = 0;
  virtual Result<> RegisterNotificationCategory(const NotificationCategory& category) = 0;
  virtual Result<> RemoveAllDeliveredNotifications() = 0;
  virtual Result<> RemoveAllPendingNotifications() = 0;
  virtual Result<> RemoveDeliveredNotification(const std::string& id) = 0;
  virtual Result<> RemoveNotification(const std::string& id) = 0;
  virtual Result<> RemoveNotificationCategory(const std::string& id) = 0;
  virtual Result<> RemovePendingNotification(const std::string& id) = 0;
  virtual Result<bool> RequestNotificationAuthorization() = 0;
  virtual Result<> SendNotification(const NotificationOptions& options) = 0;
  virtual Result<> SendNotificationWithActions(const NotificationOptions& options) = 0;
  virtual Result<> Shutdown() = 0;
  virtual Result<> Startup(const conc::Context& ctx,
                           const application::ServiceOptions& options) = 0;
  virtual Result<> UpdateNotification(const NotificationOptions& options) = 0;
};

// The notifier of the platform this program is built for (defined per platform).
[[nodiscard]] std::unique_ptr<platformNotifier> newPlatformNotifier();

using ResponseCallback = std::function<void(const NotificationResult&)>;

class NotificationService final : public application::StartableService,
                                  public application::StoppableService,
                                  public application::NamedService {
 public:
  // The process's one service; the first call makes it around the platform's notifier, once,
  // however many tasks call at the same time.
  static std::shared_ptr<NotificationService> New();
  // A service around a notifier of the caller's; not the process's one. The notifier hands its
  // activations to this service.
  explicit NotificationService(std::unique_ptr<platformNotifier> impl);
  // The notifier goes first, so that no activation reaches a service half gone.
  ~NotificationService() override;

  [[nodiscard]] std::string ServiceName() const override;
  Result<> ServiceStartup(const conc::Context& ctx,
                          const application::ServiceOptions& options) override;
  Result<> ServiceShutdown() override;

  // Replaces the one callback; it may be set before start-up. It runs on the thread that
  // delivers the activation and must not wait for the main thread: the shut-down waits for a
  // callback under way.
  void OnNotificationResponse(ResponseCallback callback);

  Result<bool> RequestNotificationAuthorization();
  Result<bool> CheckNotificationAuthorization();
  // The options are checked first (validateNotificationOptions); an invalid toast reaches nothing.
  Result<> SendNotification(const NotificationOptions& options);
  Result<> SendNotificationWithActions(const NotificationOptions& options);
  Result<> UpdateNotification(const NotificationOptions& options);
  // Forwarded unchecked.
  Result<> RegisterNotificationCategory(const NotificationCategory& category);
  Result<> RemoveNotificationCategory(const std::string& id);
  Result<> RemoveAllPendingNotifications();
  Result<> RemovePendingNotification(const std::string& id);
  Result<> RemoveAllDeliveredNotifications();
  Result<> RemoveDeliveredNotification(const std::string& id);
  Result<> RemoveNotification(const std::string& id);

  // Its notifier's sink, once per activation: calls the callback on the calling thread (outside
  // the lock, so the callback may replace itself); without one the result is dropped.
  void handleNotificationResult(const NotificationResult& result);

 private:
  std::unique_ptr<platformNotifier> impl_;
  std::shared_mutex callbackLock_;
  ResponseCallback notificationResultCallback_;
};

// The process's service (the one New makes), or nullptr before the first New.
[[nodiscard]] std::shared_ptr<NotificationService> getNotificationService();

// Whether a local path can be queried; the validation's last step.
using pathCheck = std::function<bool(const std::string& path)>;
// The file status of the path can be read.
[[nodiscard]] bool pathAccessible(const std::string& path);

// The first failure of the checks, in their order, with the service's messages. Attachment paths
// follow the Windows rules of an absolute path.
[[nodiscard]] Result<> validateNotificationOptions(const NotificationOptions& options,
                                                   const pathCheck& accessible = pathAccessible);

// The delay of a schedule, or none: no schedule, or a time that is not in the future ("now").
[[nodiscard]] std::optional<std::chrono::nanoseconds> scheduleDelay(
    const std::optional<NotificationSchedule>& schedule,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace fenro::services::notifications
