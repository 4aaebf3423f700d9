/*
 * Off Windows the version query fails at once with a fixed error.
 */
#include "framework/pkg/w32/version.hpp"

namespace fenro::w32 {

Result<WindowsVersionInfo> GetWindowsVersionInfo() {
  return std::unexpected(Error("not running on Windows"));
}

}  // namespace fenro::w32
