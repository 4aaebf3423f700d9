#pragma once

// The application's start-with-the-system switch, over the platform's back end (the current
// user's Run key on Windows).

#include <memory>

#include "framework/internal/autostart/autostart.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

using internal::autostart::AutostartOptions;
using internal::autostart::AutostartStatus;

class AutostartManager {
 public:
  AutostartManager() = default;
  // Without a back end (a platform that has none) every operation fails.
  explicit AutostartManager(std::unique_ptr<internal::autostart::autostartImpl> impl)
      : impl_(std::move(impl)) {}

  // Registers the running executable under a name made from the application's name.
  [[nodiscard]] Result<> Enable() { return EnableWithOptions({}); }
  [[nodiscard]] Result<> EnableWithOptions(const AutostartOptions& options);
  [[nodiscard]] Result<> Disable();
  [[nodiscard]] Result<bool> IsEnabled();
  [[nodiscard]] Result<AutostartStatus> Status();

 private:
  std::unique_ptr<internal::autostart::autostartImpl> impl_;
};

}  // namespace fenro::application
