#pragma once

// The badges' platform side on Windows: the framework's dock service, whose taskbar overlay is set
// per window. It remembers the text each window last got, so an update that changes nothing makes
// no native call; a window whose badge could not be set is tried again at the next update.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/internal/desktop/badges.hpp"
#include "framework/pkg/services/dock/dock.hpp"

namespace koravel::desktop {

class windowsBadges final : public badgeBackend {
 public:
  // `dock` is started and stopped here, not registered as a service of its own; start-up makes it
  // with the client's badge options (badgeOptions).
  explicit windowsBadges(std::shared_ptr<fenro::services::dock::DockService> dock)
      : dock_(std::move(dock)) {}

  fenro::Result<> close() override;
  fenro::Result<> start(const fenro::conc::Context& ctx,
                        const fenro::application::ServiceOptions& options) override;
  fenro::Result<> update(const std::vector<windowRef>& windows, std::int64_t count) override;

 private:
  std::shared_ptr<fenro::services::dock::DockService> dock_;
  // Weak, so a closed window neither stays alive here nor has its address taken for a new one's.
  std::map<std::weak_ptr<fenro::application::Window>, std::string, std::owner_less<>> applied_;
};

}  // namespace koravel::desktop
