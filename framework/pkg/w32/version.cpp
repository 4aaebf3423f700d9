#include "framework/pkg/w32/version.hpp"

namespace fenro::w32 {

const std::optional<WindowsVersionInfo>& WindowsVersion() {
  static const std::optional<WindowsVersionInfo> version = []() {
    auto read = GetWindowsVersionInfo();
    return read ? std::optional(std::move(*read)) : std::nullopt;
  }();
  return version;
}

bool IsWindowsVersionAtLeast(const std::optional<WindowsVersionInfo>& version, std::int64_t major,
                             std::int64_t minor, std::int64_t build) {
  if (!version) return false;
  return version->Major >= major && version->Minor >= minor && version->Build >= build;
}

bool IsWindowsVersionAtLeast(std::int64_t major, std::int64_t minor, std::int64_t build) {
  return IsWindowsVersionAtLeast(WindowsVersion(), major, minor, build);
}

std::uint32_t displayAffinityFor(std::uint32_t requested,
                                 const std::optional<WindowsVersionInfo>& version) {
  if (requested == kAffinityExcludeFromCapture &&
      !IsWindowsVersionAtLeast(version, 10, 0, kBuildExcludeFromCapture)) {
    return kAffinityMonitor;
  }
  return requested;
}

}  // namespace fenro::w32
