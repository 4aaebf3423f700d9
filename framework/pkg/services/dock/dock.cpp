#include "framework/pkg/services/dock/dock.hpp"

#include <utility>

namespace fenro::services::dock {

std::shared_ptr<DockService> DockService::New(BadgeOptions options) {
  return std::make_shared<DockService>(newPlatformDock(std::move(options)));
}

}  // namespace fenro::services::dock
