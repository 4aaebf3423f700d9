/*
 * Finds the running program by resolving the /proc/self/exe link to an absolute path, and turns a
 * failure into an error instead of an exception.
 */
#include <filesystem>
#include <system_error>

#include "desktop/internal/autostart/autostart.hpp"

namespace koravel::autostart {

Result<std::string> ownExecutable() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return std::unexpected(fenro::errs::Errorf("executable path: {}", ec.message()));
  return self.string();
}

}  // namespace koravel::autostart
