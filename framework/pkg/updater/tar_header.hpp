#pragma once

// One 512-byte tar header block, read strictly: its checksum, its format's magic and every numeric
// field it carries.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::updater {

inline constexpr std::size_t kTarBlock = 512;

// "tar: WHAT", for a stream that breaks the format.
[[nodiscard]] inline Error tarFormatError(std::string_view what) {
  return errs::Errorf("tar: {}", what);
}

struct tarHeader {
  std::string name;
  std::string linkName;
  char type = '0';
  unsigned mode = 0;
  std::uint64_t size = 0;
};

// What pax extended headers and GNU long-name entries say of the entry that follows them.
struct tarOverrides {
  std::optional<std::string> name;
  std::optional<std::string> linkName;
  std::optional<std::uint64_t> size;
};

[[nodiscard]] bool isZeroBlock(std::span<const std::uint8_t, kTarBlock> block);

[[nodiscard]] Result<tarHeader> parseTarHeader(std::span<const std::uint8_t, kTarBlock> block);

// Adds the records of a pax extended header ("LENGTH KEY=VALUE\n" each) to `into`.
[[nodiscard]] Result<void> parsePaxRecords(std::string_view records, tarOverrides& into);

}  // namespace fenro::updater
