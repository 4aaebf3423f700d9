#pragma once

// The taskbar badges: the number of unread items on the taskbar button of the main and the chat
// window. The badge service is the second of the client's framework services; it starts and stops
// its platform side and, on the command loop, decides which windows get which text.
//
//   auto badges = std::make_shared<badgeService>(
//       std::make_shared<windowsBadges>(dock::DockService::New(badgeOptions())), logger);
//   options.Services.push_back(application::NewService(badges));
//   app.badges = badges.get();

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/internal/desktop/desktop.hpp"
#include "framework/pkg/application/core/options.hpp"
#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/logging/logger.hpp"

namespace koravel::desktop {

// The platform side of the badges.
class badgeBackend {
 public:
  virtual ~badgeBackend() = default;
  virtual fenro::Result<> close() = 0;
  virtual fenro::Result<> start(const fenro::conc::Context& ctx,
                                const fenro::application::ServiceOptions& options) = 0;
  // Puts the badge of `count` on each window, in order; the first failure.
  virtual fenro::Result<> update(const std::vector<windowRef>& windows, std::int64_t count) = 0;
};

// The text for a count: empty (no badge) for 0 or less, the number up to 99, then "99+".
[[nodiscard]] std::string badgeText(std::int64_t count);

class badgeService final : public fenro::application::StartableService,
                           public fenro::application::StoppableService,
                           public fenro::application::NamedService,
                           public clientBadges {
 public:
  // `logger`: the client's own, which the start-up's failure is logged to.
  badgeService(std::shared_ptr<badgeBackend> backend, fenro::logging::Logger logger)
      : backend_(std::move(backend)), logger_(std::move(logger)) {}

  [[nodiscard]] std::string ServiceName() const override { return "koravel/badges"; }
  // A backend that cannot start leaves the badges off for the run; never an error, so a missing
  // taskbar never stops the application.
  fenro::Result<> ServiceStartup(const fenro::conc::Context& ctx,
                                 const fenro::application::ServiceOptions& options) override;
  fenro::Result<> ServiceShutdown() override;

  // On the loop: the unread count (0 with the badge setting off) on the main and the chat window.
  // A failure is logged once until it changes or an update succeeds.
  void updateBadges(desktopApp& app) override;

  [[nodiscard]] bool ready() const { return ready_.load(); }

 private:
  std::shared_ptr<badgeBackend> backend_;
  fenro::logging::Logger logger_;
  // Written by the start on the main thread, read by the loop, which may already run.
  std::atomic<bool> ready_{false};
  // The loop's own.
  std::string lastError_;
};

}  // namespace koravel::desktop
