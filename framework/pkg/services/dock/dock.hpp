#pragma once

// The badge service: a small disc with a short text (an unread count) or a dot on a window's
// taskbar button. DockService is the portable front; the platform dock draws the badge
// (badge.hpp) and hands it to the taskbar.
//
//   auto dock = dock::DockService::New(options);
//   app->RegisterService(application::Service::New(dock));   // or start and stop it yourself
//   dock->SetBadge("3");

#include <memory>
#include <optional>
#include <string>

#include "framework/pkg/application/core/options.hpp"
#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/services/dock/badge.hpp"

namespace fenro::services::dock {

// The platform side. The badge operations act on the current window of the application that
// Startup takes from the options' Host.
class platformDock {
 public:
  virtual ~platformDock() = default;
  // The last badge text set; none after RemoveBadge, before any, or without a main thread.
  [[nodiscard]] virtual std::optional<std::string> GetBadge() = 0;
  virtual void HideAppIcon() = 0;
  virtual Result<> RemoveBadge() = 0;
  // An empty text shows the dot.
  virtual Result<> SetBadge(const std::string& text) = 0;
  // The badge in the given options, leaving the dock's own as they are.
  virtual Result<> SetCustomBadge(const std::string& text, const BadgeOptions& options) = 0;
  virtual void ShowAppIcon() = 0;
  virtual Result<> Shutdown() = 0;
  virtual Result<> Startup(const conc::Context& ctx,
                           const application::ServiceOptions& options) = 0;
  // The badge on one window's taskbar button, or none to clear it; on the main thread, waited
  // for. "taskbar unavailable" before Startup and after Shutdown, "window not ready" for a
  // window without a native handle.
  virtual Result<> KoravelSetWindowBadge(const std::shared_ptr<application::Window>& window,
                                         const std::optional<std::string>& text) = 0;
};

// The dock of the platform this program is built for (defined per platform).
[[nodiscard]] std::unique_ptr<platformDock> newPlatformDock(BadgeOptions options);

class DockService final : public application::StartableService,
                          public application::StoppableService,
                          public application::NamedService {
 public:
  // A service around the platform's dock, drawing with `options`.
  static std::shared_ptr<DockService> New(BadgeOptions options);
  explicit DockService(std::unique_ptr<platformDock> impl) : impl_(std::move(impl)) {}

  [[nodiscard]] std::string ServiceName() const override { return "fenro/pkg/services/dock"; }
  Result<> ServiceStartup(const conc::Context& ctx,
                          const application::ServiceOptions& options) override {
    return impl_->Startup(ctx, options);
  }
  Result<> ServiceShutdown() override { return impl_->Shutdown(); }

  Result<> SetBadge(const std::string& text) { return impl_->SetBadge(text); }
  Result<> SetCustomBadge(const std::string& text, const BadgeOptions& options) {
    return impl_->SetCustomBadge(text, options);
  }
  Result<> RemoveBadge() { return impl_->RemoveBadge(); }
  [[nodiscard]] std::optional<std::string> GetBadge() { return impl_->GetBadge(); }
  void HideAppIcon() { impl_->HideAppIcon(); }
  void ShowAppIcon() { impl_->ShowAppIcon(); }
  Result<> KoravelSetWindowBadge(const std::shared_ptr<application::Window>& window,
                                 const std::optional<std::string>& text) {
    return impl_->KoravelSetWindowBadge(window, text);
  }

 private:
  std::unique_ptr<platformDock> impl_;
};

// The dock of a platform without taskbar badges: the badge operations and Startup answer
// "badges: not supported on this platform"; there is never a badge.
[[nodiscard]] std::unique_ptr<platformDock> newUnsupportedDock();

}  // namespace fenro::services::dock
