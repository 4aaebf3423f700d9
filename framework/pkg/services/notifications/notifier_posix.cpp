#include "framework/pkg/services/notifications/unsupported_notifier.hpp"

namespace fenro::services::notifications {

// The host has no toasts.
std::unique_ptr<platformNotifier> newPlatformNotifier() {
  return newUnsupportedNotifier();
}

}  // namespace fenro::services::notifications
