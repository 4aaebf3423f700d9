#pragma once

// The notifier of a platform without toasts: every operation answers "notifications: not supported
// on this platform", except Shutdown, which has nothing to stop.

#include <memory>

#include "framework/pkg/services/notifications/notifications.hpp"

namespace fenro::services::notifications {

[[nodiscard]] std::unique_ptr<platformNotifier> newUnsupportedNotifier();

}  // namespace fenro::services::notifications
