#pragma once

// The Windows version, read once, and the gates that features test it with.

#include <cstdint>
#include <optional>
#include <string>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::w32 {

struct WindowsVersionInfo {
  std::int64_t Major = -1;  // -1 when it cannot be read
  std::int64_t Minor = -1;
  std::int64_t Build = -1;
  std::string DisplayVersion;  // "22H2" and the like; empty when it cannot be read
};

// Builds of Windows 10 that features depend on.
inline constexpr std::int64_t kBuildThemes = 17763;
inline constexpr std::int64_t kBuildImmersiveDarkMode = 18985;
inline constexpr std::int64_t kBuildExcludeFromCapture = 19041;
inline constexpr std::int64_t kBuildBackdropTypes = 22621;

// Reads the running system's version now. Off Windows there is none to read.
[[nodiscard]] Result<WindowsVersionInfo> GetWindowsVersionInfo();

// The version read at the first call and kept for the process's life; absent when it could not be
// read.
[[nodiscard]] const std::optional<WindowsVersionInfo>& WindowsVersion();

// Each part compared on its own; an absent version meets no gate.
[[nodiscard]] bool IsWindowsVersionAtLeast(const std::optional<WindowsVersionInfo>& version,
                                           std::int64_t major, std::int64_t minor,
                                           std::int64_t build);
[[nodiscard]] bool IsWindowsVersionAtLeast(std::int64_t major, std::int64_t minor,
                                           std::int64_t build);

inline constexpr std::uint32_t kAffinityMonitor = 1;
inline constexpr std::uint32_t kAffinityExcludeFromCapture = 17;

// The display affinity to ask for: exclusion from capture needs build 19041, and older systems get
// the affinity that at least blanks the window on capture.
[[nodiscard]] std::uint32_t displayAffinityFor(std::uint32_t requested,
                                               const std::optional<WindowsVersionInfo>& version);

}  // namespace fenro::w32
