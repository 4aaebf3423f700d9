#pragma once

// The application as the host of the rooms above it (services, the page bridge, streams, the
// updater): the little they need of it, handed to them at start-up, so that none reaches for the
// process-wide application. The application object implements it; tests give a recording double.
//
//   Result<> MyService::ServiceStartup(const conc::Context&, const ServiceOptions& options) {
//     host_ = options.Host;
//     return host_->InvokeSyncWithError([] { return registerWithTheSystem(); });
//   }

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/logging/logger.hpp"

namespace fenro::application {

class Window;
class CustomEvent;

class ServiceHost {
 public:
  virtual ~ServiceHost() = default;

  // The application's name and icon bytes, as its options hold them.
  [[nodiscard]] virtual std::string Name() const = 0;
  [[nodiscard]] virtual std::vector<std::uint8_t> Icon() const = 0;
  [[nodiscard]] virtual logging::Logger Logger() const = 0;

  // Run `fn` on the main thread (at once when called there). The waiting forms answer
  // ErrMainThreadUnavailable when the main thread's loop is not running or ends first, and `fn`
  // then never runs.
  virtual Result<> InvokeSync(std::function<void()> fn) = 0;
  virtual Result<> InvokeSyncWithError(std::function<Result<>()> fn) = 0;
  virtual void InvokeAsync(std::function<void()> fn) = 0;

  // Null when there is no such window.
  [[nodiscard]] virtual std::shared_ptr<Window> WindowByID(unsigned id) = 0;
  // Any one of the windows of that name.
  [[nodiscard]] virtual std::shared_ptr<Window> WindowByName(const std::string& name) = 0;
  // The window the platform reports as current; null before the application runs or when none.
  [[nodiscard]] virtual std::shared_ptr<Window> CurrentWindow() = 0;

  // Emits a custom event through the application's hooks, listeners and pages; true when it was
  // cancelled.
  virtual bool EmitEvent(const std::shared_ptr<CustomEvent>& event) = 0;
  // The application's error handling.
  virtual void ReportError(const Error& err) = 0;
};

}  // namespace fenro::application
