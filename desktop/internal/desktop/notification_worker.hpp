#pragma once

// The notification worker: the one task that ever calls into the toast service. It starts the
// service on its first request (again on the next one when that failed), asks it for permission,
// shows toasts and shuts it down, all from the one thread it runs on, and answers each request on
// a reply queue with room for its one answer, so it never waits for whoever asked. Registered as
// the first of the client's services, it is shut down last and given at most 2 seconds.
//
//   auto worker = std::make_shared<notificationLifecycle>(
//       toastBackend(notifications::NotificationService::New()));
//   options.Services.push_back(application::NewService(worker));
//   ...
//   if (fenro::Result<> shown = worker->send({.ID = "chat:7", .Title = "Tom"}); !shown) ...

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/pkg/application/core/options.hpp"
#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/conc/queue.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/services/notifications/notifications.hpp"

namespace koravel::desktop {

namespace notifications = fenro::services::notifications;

// What the worker needs of the toast service.
class notificationBackend {
 public:
  virtual ~notificationBackend() = default;
  [[nodiscard]] virtual fenro::Result<bool> RequestNotificationAuthorization() = 0;
  virtual fenro::Result<> SendNotification(const notifications::NotificationOptions& options) = 0;
  virtual fenro::Result<> ServiceShutdown() = 0;
  virtual fenro::Result<> ServiceStartup(const fenro::conc::Context& ctx,
                                         const fenro::application::ServiceOptions& options) = 0;
};

// The framework's toast service as the worker's backend.
[[nodiscard]] std::shared_ptr<notificationBackend> toastBackend(
    std::shared_ptr<notifications::NotificationService> service);

// One call for the worker: a send request unless a flag is set; `authorize` wins over
// `initialize` (which only makes sure the toast service is started).
struct notificationRequest {
  notifications::NotificationOptions options;
  bool authorize = false;
  bool initialize = false;
  // The answer, none for success.
  fenro::conc::Queue<std::optional<fenro::Error>> result{1};
};

inline constexpr std::string_view kShuttingDown = "Koravel is shutting down";
inline constexpr std::string_view kNotGranted =
    "enable Koravel notifications in your system settings";
inline constexpr std::chrono::seconds kWorkerShutdownWait{2};

class notificationLifecycle final : public fenro::application::StartableService,
                                    public fenro::application::StoppableService,
                                    public fenro::application::NamedService {
 public:
  explicit notificationLifecycle(std::shared_ptr<notificationBackend> backend);

  [[nodiscard]] std::string ServiceName() const override { return "koravel/notifications"; }
  // Starts the worker with the context and options the toast service is started with; returns at
  // once.
  fenro::Result<> ServiceStartup(const fenro::conc::Context& ctx,
                                 const fenro::application::ServiceOptions& options) override;
  // Stops the worker and waits for it to end, at most kWorkerShutdownWait; never an error. The
  // framework calls it on the main thread, which the toast service's own shut-down needs: while
  // it waits here, it runs that work itself.
  fenro::Result<> ServiceShutdown() override;

  // Sends the request and waits until the worker has answered it. Once the worker is stopping
  // the answer is kShuttingDown, whether the request was waiting to be taken or to be answered.
  fenro::Result<> call(notificationRequest request);
  fenro::Result<> authorize() { return call({.authorize = true}); }
  fenro::Result<> initialize() { return call({.initialize = true}); }
  fenro::Result<> send(notifications::NotificationOptions options) {
    return call({.options = std::move(options)});
  }

 private:
  // Main-thread work of the toast service, and where its outcome goes.
  struct mainThreadCall {
    std::function<fenro::Result<>()> work;
    fenro::conc::Cell<fenro::Result<>> done;
  };
  // While the shut-down waits: a hand-off of the toast service's main-thread work to it. Apart
  // from the channels, which the toast service's host would otherwise hold in a cycle.
  struct mainThreadLoan {
    std::atomic<bool> open{false};
    fenro::conc::Queue<mainThreadCall> calls{0};
  };
  // Shared with the worker task, which may outlive a shut-down that stopped waiting for it.
  struct channels {
    std::shared_ptr<notificationBackend> backend;
    // A hand-off: a sender waits until the worker takes its request. Closed with `stop`, which
    // releases a sender still waiting.
    fenro::conc::Queue<notificationRequest> requests{0};
    fenro::conc::Queue<fenro::conc::Unit> stop;
    fenro::conc::Queue<fenro::conc::Unit> finished;
    // The application the toast service was started for.
    std::shared_ptr<fenro::application::ServiceHost> host;
    std::shared_ptr<mainThreadLoan> loan = std::make_shared<mainThreadLoan>();
  };
  class workerHost;
  static void work(const std::shared_ptr<channels>& c, const fenro::conc::Context& ctx,
                   const fenro::application::ServiceOptions& options);

  std::shared_ptr<channels> channels_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stopped_{false};
};

}  // namespace koravel::desktop
