#include "desktop/internal/desktop/notification_worker.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/pkg/application/host/host.hpp"
#include "framework/pkg/conc/select.hpp"
#include "framework/pkg/conc/task.hpp"

namespace koravel::desktop {

namespace {

using fenro::Error;
using fenro::Result;
using fenro::conc::Unit;

class toastServiceBackend final : public notificationBackend {
 public:
  explicit toastServiceBackend(std::shared_ptr<notifications::NotificationService> service)
      : service_(std::move(service)) {}

  Result<bool> RequestNotificationAuthorization() override {
    return service_->RequestNotificationAuthorization();
  }
  Result<> SendNotification(const notifications::NotificationOptions& options) override {
    return service_->SendNotification(options);
  }
  Result<> ServiceShutdown() override { return service_->ServiceShutdown(); }
  Result<> ServiceStartup(const fenro::conc::Context& ctx,
                          const fenro::application::ServiceOptions& options) override {
    return service_->ServiceStartup(ctx, options);
  }

 private:
  std::shared_ptr<notifications::NotificationService> service_;
};

// The answer to one request, starting the toast service first when it is not yet.
std::optional<Error> answer(notificationBackend& backend, const notificationRequest& request,
                            bool& started, const fenro::conc::Context& ctx,
                            const fenro::application::ServiceOptions& options) {
  if (!started) {
    if (Result<> made = backend.ServiceStartup(ctx, options); !made) return made.error();
    started = true;
  }
  if (request.authorize) {
    Result<bool> granted = backend.RequestNotificationAuthorization();
    if (!granted) return granted.error();
    if (!*granted) return Error(std::string(kNotGranted));
    return std::nullopt;
  }
  if (request.initialize) return std::nullopt;
  if (Result<> sent = backend.SendNotification(request.options); !sent) return sent.error();
  return std::nullopt;
}

}  // namespace

// The application as the toast service sees it: the same, but its main-thread work goes to the
// shut-down while that waits on the main thread for the worker, which would otherwise wait for
// the shut-down.
class notificationLifecycle::workerHost final : public fenro::application::ServiceHost {
 public:
  workerHost(std::shared_ptr<fenro::application::ServiceHost> host,
             std::shared_ptr<mainThreadLoan> loan)
      : host_(std::move(host)), loan_(std::move(loan)) {}

  [[nodiscard]] std::string Name() const override { return host_->Name(); }
  [[nodiscard]] std::vector<std::uint8_t> Icon() const override { return host_->Icon(); }
  [[nodiscard]] fenro::logging::Logger Logger() const override { return host_->Logger(); }
  Result<> InvokeSync(std::function<void()> fn) override {
    return InvokeSyncWithError([fn = std::move(fn)]() -> Result<> {
      fn();
      return {};
    });
  }
  Result<> InvokeSyncWithError(std::function<Result<>()> fn) override {
    if (loan_->open.load()) {
      fenro::conc::Cell<Result<>> done;
      // Refused once the shut-down stopped waiting: then the application runs it, if it still can.
      if (loan_->calls.Send({.work = fn, .done = done})) return done.Wait();
    }
    return host_->InvokeSyncWithError(std::move(fn));
  }
  void InvokeAsync(std::function<void()> fn) override { host_->InvokeAsync(std::move(fn)); }
  [[nodiscard]] std::shared_ptr<fenro::application::Window> WindowByID(unsigned id) override {
    return host_->WindowByID(id);
  }
  [[nodiscard]] std::shared_ptr<fenro::application::Window> WindowByName(
      const std::string& name) override {
    return host_->WindowByName(name);
  }
  [[nodiscard]] std::shared_ptr<fenro::application::Window> CurrentWindow() override {
    return host_->CurrentWindow();
  }
  bool EmitEvent(const std::shared_ptr<fenro::application::CustomEvent>& event) override {
    return host_->EmitEvent(event);
  }
  void ReportError(const Error& err) override { host_->ReportError(err); }

 private:
  std::shared_ptr<fenro::application::ServiceHost> host_;
  std::shared_ptr<mainThreadLoan> loan_;
};

std::shared_ptr<notificationBackend> toastBackend(
    std::shared_ptr<notifications::NotificationService> service) {
  return std::make_shared<toastServiceBackend>(std::move(service));
}

notificationLifecycle::notificationLifecycle(std::shared_ptr<notificationBackend> backend)
    : channels_(std::make_shared<channels>()) {
  channels_->backend = std::move(backend);
}

Result<> notificationLifecycle::ServiceStartup(const fenro::conc::Context& ctx,
                                               const fenro::application::ServiceOptions& options) {
  // One worker for the run.
  if (started_.exchange(true)) return {};
  fenro::application::ServiceOptions toastOptions = options;
  if (options.Host) {
    channels_->host = options.Host;
    toastOptions.Host = std::make_shared<workerHost>(options.Host, channels_->loan);
  }
  // A task keeps its thread from start to end, so every call into the toast service comes from
  // this one thread, whose apartment the toast platform sees.
  fenro::conc::Spawn([c = channels_, ctx, toastOptions] { work(c, ctx, toastOptions); });
  return {};
}

void notificationLifecycle::work(const std::shared_ptr<channels>& c,
                                 const fenro::conc::Context& ctx,
                                 const fenro::application::ServiceOptions& options) {
  bool started = false;
  for (;;) {
    std::optional<notificationRequest> request;
    fenro::conc::Select(
        fenro::conc::OnReceive(c->stop, [](const std::optional<Unit>&) {}),
        fenro::conc::OnReceive(
            c->requests, [&](std::optional<notificationRequest> r) { request = std::move(r); }));
    if (!request) break;
    // A request taken as the stop came reaches nothing.
    if (c->stop.Closed()) {
      request->result.TrySend(Error(std::string(kShuttingDown)));
      break;
    }
    // The one slot is free: nobody else writes to it.
    request->result.TrySend(answer(*c->backend, *request, started, ctx, options));
  }
  // Its error goes nowhere: nobody waits for the worker any more.
  if (started) (void)c->backend->ServiceShutdown();
  c->finished.Close();
}

Result<> notificationLifecycle::ServiceShutdown() {
  if (stopped_.exchange(true)) return {};
  channels& c = *channels_;
  mainThreadLoan& loan = *c.loan;
  // Before the stop, so that the toast service's shut-down finds the wait below.
  loan.open = true;
  c.stop.Close();
  c.requests.Close();
  // Without a worker there is nothing to wait for, and no call into the toast service to make.
  bool waiting = started_.load();
  const auto deadline = fenro::conc::Clock::now() + kWorkerShutdownWait;
  while (waiting) {
    fenro::conc::Select(
        fenro::conc::OnReceive(c.finished, [&](const std::optional<Unit>&) { waiting = false; }),
        fenro::conc::OnReceive(loan.calls,
                               [&](std::optional<mainThreadCall> call) {
                                 // Through the application: at once, on the main thread.
                                 if (call) call->done.Set(c.host->InvokeSyncWithError(call->work));
                               }),
        fenro::conc::OnDeadline(deadline, [&] { waiting = false; }));
  }
  loan.open = false;
  loan.calls.Close();
  return {};
}

Result<> notificationLifecycle::call(notificationRequest request) {
  const Error stopping{std::string(kShuttingDown)};
  const auto result = request.result;
  if (!channels_->requests.Send(std::move(request))) return std::unexpected(stopping);
  std::optional<std::optional<Error>> answered;
  fenro::conc::Select(
      fenro::conc::OnReceive(result, [&](std::optional<std::optional<Error>> a) { answered = a; }),
      fenro::conc::OnReceive(channels_->stop, [](const std::optional<Unit>&) {}));
  // An answer that is already there wins over the stop.
  if (!answered) answered = result.TryReceive();
  if (!answered) return std::unexpected(stopping);
  if (*answered) return std::unexpected(**answered);
  return {};
}

}  // namespace koravel::desktop
