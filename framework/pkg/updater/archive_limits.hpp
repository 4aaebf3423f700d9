#pragma once

// What an unpacked archive may hold, and the permission bits its entries get.

#include <cstdint>

namespace fenro::updater {

struct ExtractLimits {
  std::uint64_t maxEntries = 50000;
  // Bytes of regular files, summed over the archive.
  std::uint64_t maxBytes = 2147483648;
};

// Bytes read of a link's text in a zip; the rest is not read.
inline constexpr std::size_t kMaxZipLinkText = 4096;

[[nodiscard]] constexpr unsigned fileModeFrom(unsigned bits) {
  return (bits & 0777) == 0 ? 0644 : bits & 0777;
}
[[nodiscard]] constexpr unsigned dirModeFrom(unsigned bits) {
  return (bits & 0777) == 0 ? 0755 : bits & 0777;
}

}  // namespace fenro::updater
