#pragma once

// The Windows toasts: the program registered as a toast sender under its name, with a COM
// activator that Windows calls when the user activates a toast.

#include <memory>

#include "framework/pkg/services/notifications/notifications.hpp"

namespace fenro::services::notifications {

// A notifier that takes the application from the Host of the options at every start-up: its
// name (the AppUserModelID), its icon, its logger and its main thread, whose apartment takes the
// class factory.
[[nodiscard]] std::unique_ptr<platformNotifier> newWindowsNotifier();

}  // namespace fenro::services::notifications
