/*
 * Reads the Windows version once per process and answers version gates from it. Overloads that
 * take a version let a caller decide for a given one, and an unknown version meets no gate.
 */
#include "framework/pkg/w32/version.hpp"

#include <tuple>

namespace fenro::w32 {

const std::optional<WindowsVersionInfo>& WindowsVersion() {
  // A failed read is kept as none and not retried.
  static const std::optional<WindowsVersionInfo> version = []() {
    auto read = GetWindowsVersionInfo();
    return read ? std::optional(std::move(*read)) : std::nullopt;
  }();
  return version;
}

bool IsWindowsVersionAtLeast(const std::optional<WindowsVersionInfo>& version, std::int64_t major,
                             std::int64_t minor, std::int64_t build) {
  if (!version) return false;
  // A part that could not be read (negative) meets no gate.
  if (version->Major < 0 || version->Minor < 0 || version->Build < 0) return false;
  // Versions order as tuples: 11.0.100 is later than 10.0.17763.
  return std::tuple(version->Major, version->Minor, version->Build) >=
         std::tuple(major, minor, build);
}

bool IsWindowsVersionAtLeast(std::int64_t major, std::int64_t minor, std::int64_t build) {
  return IsWindowsVersionAtLeast(WindowsVersion(), major, minor, build);
}

std::uint32_t displayAffinityFor(std::uint32_t requested,
                                 const std::optional<WindowsVersionInfo>& version) {
  // An unknown version or a build below the gate falls back to kAffinityMonitor; other requests
  // pass through unchanged.
  if (requested == kAffinityExcludeFromCapture &&
      !IsWindowsVersionAtLeast(version, 10, 0, kBuildExcludeFromCapture)) {
    return kAffinityMonitor;
  }
  return requested;
}

}  // namespace fenro::w32
