/*
 * Decodes the two metadata forms of a tar stream: fixed 512-byte header blocks and the text
 * records of pax extended headers. It works on bytes already in memory and keeps no state between
 * calls. parseTarHeader checks the checksum, then the magic, then the numeric fields, and stops at
 * the first that fails. parsePaxRecords writes into overrides that the caller later prefers to the
 * header's own values. Both hold sizes to the same upper bound, on which the caller's padding
 * arithmetic relies.
 */
#include "framework/pkg/updater/tar_header.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

namespace fenro::updater {
namespace {

// Far beyond any limit of the unpacking, and small enough that padding it cannot overflow.
constexpr std::uint64_t kMaxTarSize = std::uint64_t{1} << 62;

// A view into the block, not a copy, with its NULs included because the length is given.
std::string_view field(std::span<const std::uint8_t, kTarBlock> block, std::size_t offset,
                       std::size_t length) {
  return {reinterpret_cast<const char*>(block.data()) + offset, length};
}

// A text field ends at its first NUL, or fills the field.
std::string textField(std::span<const std::uint8_t, kTarBlock> block, std::size_t offset,
                      std::size_t length) {
  const std::string_view raw = field(block, offset, length);
  return std::string(raw.substr(0, raw.find('\0')));
}

// Octal digits between blanks and NULs, or base-256 (a leading 0x80 byte) for large values.
Result<std::uint64_t> numericField(std::span<const std::uint8_t, kTarBlock> block,
                                   std::size_t offset, std::size_t length, std::string_view what) {
  const std::string_view raw = field(block, offset, length);
  const auto invalid = [&] {
    return std::unexpected(tarFormatError(fmt::format("invalid {} field", what)));
  };
  // The largest value that can still be shifted left by 8 bits without losing any, 2^56 - 1.
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max() >> 8;
  if ((static_cast<unsigned char>(raw[0]) & 0x80) != 0) {
    if (static_cast<unsigned char>(raw[0]) != 0x80) return invalid();  // negative, or not ours
    std::uint64_t value = 0;
    // The remaining bytes are big-endian: a final 0x02 0x00 gives 2, then 512. A 12-byte field
    // leaves 11 bytes, more than 64 bits can hold, so the value is tested before each shift.
    for (const char c : raw.substr(1)) {
      if (value > kTop) return invalid();
      value = (value << 8) | static_cast<unsigned char>(c);
    }
    return value;
  }
  // The explicit length of 2 keeps the NUL in the set; without it the view would end at the blank.
  const std::size_t first = raw.find_first_not_of(std::string_view(" \0", 2));
  // A field of only blanks and NULs counts as zero, not as an error.
  if (first == std::string_view::npos) return std::uint64_t{0};
  const std::size_t last = raw.find_last_not_of(std::string_view(" \0", 2));
  std::uint64_t value = 0;
  // "0000644" followed by a NUL goes through 6 and 52 to 420, which is octal 644. Only the ends
  // were trimmed, so a blank between digits is refused.
  for (const char c : raw.substr(first, last - first + 1)) {
    if (c < '0' || c > '7' || value > (std::numeric_limits<std::uint64_t>::max() >> 3)) {
      return invalid();
    }
    value = (value << 3) | static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Nineteen digits at most, leading zeros included: even nineteen nines fit in 64 bits, so the loop
// needs no overflow test.
Result<std::uint64_t> decimal(std::string_view text) {
  if (text.empty() || text.size() > 19)
    return std::unexpected(tarFormatError("invalid pax number"));
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::unexpected(tarFormatError("invalid pax number"));
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

bool isZeroBlock(std::span<const std::uint8_t, kTarBlock> block) {
  return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
}

// The caller must test for a zero block first: with its checksum field counted as blanks such a
// block sums to 256, not the 0 it records, and would fail as a mismatch.
Result<tarHeader> parseTarHeader(std::span<const std::uint8_t, kTarBlock> block) {
  auto recorded = numericField(block, 148, 8, "checksum");
  if (!recorded) return std::unexpected(recorded.error());
  // The checksum counts its own field as blanks; old writers summed signed bytes.
  std::uint64_t unsignedSum = 0;
  // The two sums differ only when a byte is 0x80 or above: 0xE9 adds 233 to one and -23 to the
  // other. Either match is accepted.
  std::int64_t signedSum = 0;
  for (std::size_t i = 0; i < kTarBlock; ++i) {
    const std::uint8_t b = i >= 148 && i < 156 ? ' ' : block[i];
    unsignedSum += b;
    signedSum += static_cast<signed char>(b);
  }
  if (*recorded != unsignedSum && static_cast<std::int64_t>(*recorded) != signedSum) {
    return std::unexpected(tarFormatError("header checksum mismatch"));
  }
  const std::string_view magic = field(block, 257, 8);
  // Magic and version are compared together as 8 bytes. The literal is split because "\000"
  // written in one piece would be a single octal escape.
  const bool ustar = magic == std::string_view(
                                  "ustar\0"
                                  "00",
                                  8);
  const bool gnu = magic == std::string_view("ustar  \0", 8);
  if (!ustar && !gnu) return std::unexpected(tarFormatError("unsupported header format"));
  tarHeader header;
  // Kept as it stands, NUL included; the extractor settles what a NUL type means once it knows the
  // final name.
  header.type = static_cast<char>(block[156]);
  header.name = textField(block, 0, 100);
  header.linkName = textField(block, 157, 100);
  // The prefix field is ustar's; GNU headers keep times there.
  if (ustar) {
    const std::string prefix = textField(block, 345, 155);
    // A prefix "a/b" with the name "c.txt" gives "a/b/c.txt", which lets ustar carry paths longer
    // than the 100-byte name field.
    if (!prefix.empty()) header.name = prefix + "/" + header.name;
  }
  auto mode = numericField(block, 100, 8, "mode");
  if (!mode) return std::unexpected(mode.error());
  // Drops any file-type bits above the permission and special bits: 0100644 becomes 0644.
  header.mode = static_cast<unsigned>(*mode & 07777);
  auto size = numericField(block, 124, 12, "size");
  if (!size) return std::unexpected(size.error());
  if (*size > kMaxTarSize) return std::unexpected(tarFormatError("invalid size field"));
  header.size = *size;
  // These values are not kept; they are parsed only so that a malformed field refuses the header.
  for (const auto& [offset, length, what] :
       {std::tuple{std::size_t{108}, std::size_t{8}, "uid"},
        std::tuple{std::size_t{116}, std::size_t{8}, "gid"},
        std::tuple{std::size_t{136}, std::size_t{12}, "mtime"}}) {
    if (auto number = numericField(block, offset, length, what); !number) {
      return std::unexpected(number.error());
    }
  }
  // Only character and block devices have their device numbers checked, so other kinds may hold
  // anything there.
  if (header.type == '3' || header.type == '4') {
    for (const std::size_t offset : {std::size_t{329}, std::size_t{337}}) {
      if (auto number = numericField(block, offset, 8, "device"); !number) {
        return std::unexpected(number.error());
      }
    }
  }
  return header;
}

// The length counts the whole record, its own digits and newline included. In "12 path=abc\n" the
// blank is at 2, so the record is the 8 characters from position 3, "path=abc". Records before a
// bad one have already been stored in `into` when the error returns.
Result<void> parsePaxRecords(std::string_view records, tarOverrides& into) {
  while (!records.empty()) {
    const std::size_t blank = records.find(' ');
    if (blank == std::string_view::npos)
      return std::unexpected(tarFormatError("invalid pax record"));
    auto length = decimal(records.substr(0, blank));
    if (!length) return std::unexpected(length.error());
    // The order matters: the length is known to lie within the text before the newline is looked
    // up. Being at least blank + 2, it also keeps the subtraction below from wrapping.
    if (*length <= blank + 1 || *length > records.size() || records[*length - 1] != '\n') {
      return std::unexpected(tarFormatError("invalid pax record"));
    }
    const std::string_view record = records.substr(blank + 1, *length - blank - 2);
    // Split at the first '=', so a value may contain more of them; an empty key is refused.
    const std::size_t equals = record.find('=');
    if (equals == std::string_view::npos || equals == 0) {
      return std::unexpected(tarFormatError("invalid pax record"));
    }
    const std::string_view key = record.substr(0, equals);
    const std::string_view value = record.substr(equals + 1);
    // A repeated key replaces the earlier value, and keys not named here, such as mtime, are
    // passed over.
    if (key == "path") {
      into.name = std::string(value);
    } else if (key == "linkpath") {
      into.linkName = std::string(value);
    } else if (key == "size") {
      // Decimal here, unlike the octal size in the header block.
      auto size = decimal(value);
      if (!size) return std::unexpected(size.error());
      if (*size > kMaxTarSize) return std::unexpected(tarFormatError("invalid pax size"));
      into.size = *size;
    } else if (key.starts_with("GNU.sparse.")) {
      // Its data is a sparse map, not the file: written as it stands it would be wrong.
      return std::unexpected(tarFormatError("sparse files are not supported"));
    }
    // The length is at least 2 by now, so the text shrinks on every turn and the loop ends.
    records.remove_prefix(static_cast<std::size_t>(*length));
  }
  return {};
}

}  // namespace fenro::updater
