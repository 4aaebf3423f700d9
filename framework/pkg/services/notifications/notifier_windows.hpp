#pragma once

// The Windows toasts: the program registered as a toast sender under its name, with a COM
// activator that Windows calls when the user activates a toast.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/services/notifications/notifications.hpp"

namespace fenro::services::notifications {

// What the notifier needs of the application at start-up: its name (the AppUserModelID), its icon
// bytes, and running a function on the main thread, whose apartment takes the class factory.
struct notifierHost {
  std::string name;
  std::vector<std::uint8_t> icon;
  std::function<Result<>(std::function<Result<>()>)> onMainThread;
};
using notifierHostSource = std::function<Result<notifierHost>()>;

// A notifier that asks `host` for the application at every start-up.
[[nodiscard]] std::unique_ptr<platformNotifier> newWindowsNotifier(notifierHostSource host);

}  // namespace fenro::services::notifications
