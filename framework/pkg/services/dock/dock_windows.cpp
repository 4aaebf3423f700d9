#include "framework/pkg/services/dock/dock.hpp"

namespace fenro::services::dock {

// Not built yet: the taskbar overlay.
std::unique_ptr<platformDock> newPlatformDock(BadgeOptions) {
  return newUnsupportedDock();
}

}  // namespace fenro::services::dock
