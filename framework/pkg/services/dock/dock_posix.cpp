#include "framework/pkg/services/dock/dock.hpp"

namespace fenro::services::dock {

// The host has no taskbar.
std::unique_ptr<platformDock> newPlatformDock(BadgeOptions) {
  return newUnsupportedDock();
}

}  // namespace fenro::services::dock
