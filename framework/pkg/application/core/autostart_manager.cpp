/*
 * Passes each autostart call to the back end the manager owns, or fails with one common error when
 * there is none. Results and errors of the back end reach the caller unchanged.
 */
#include "framework/pkg/application/core/autostart_manager.hpp"

namespace fenro::application {

namespace {

Error autostartUnsupported() {
  return Error("autostart: not supported on this platform");
}

}  // namespace

Result<> AutostartManager::EnableWithOptions(const AutostartOptions& options) {
  if (!impl_) return std::unexpected(autostartUnsupported());
  return impl_->enable(options.Identifier, options.Arguments);
}

Result<> AutostartManager::Disable() {
  if (!impl_) return std::unexpected(autostartUnsupported());
  return impl_->disable();
}

Result<bool> AutostartManager::IsEnabled() {
  // Going through Status covers the missing back end too, so impl_ needs no test here.
  Result<AutostartStatus> status = Status();
  if (!status) return std::unexpected(status.error());
  return status->Enabled;
}

Result<AutostartStatus> AutostartManager::Status() {
  if (!impl_) return std::unexpected(autostartUnsupported());
  return impl_->status();
}

}  // namespace fenro::application
