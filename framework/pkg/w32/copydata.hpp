#pragma once

// The text a second instance hands to the first one as WM_COPYDATA: NUL-terminated UTF-16 marked
// with its own tag, so the receiver can tell it from other copy-data messages.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fenro::w32 {

inline constexpr std::uintptr_t kSingleInstanceCopyDataTag = 1542;

struct copyDataText {
  std::u16string Units;  // the text's units; the string's own terminator is the NUL that is sent
  std::uint32_t CbData;  // bytes sent: the units and the terminating NUL, two bytes each
};

// The text with NUL characters removed, ready to send.
[[nodiscard]] copyDataText makeCopyDataText(std::string_view text);

// The received text: units up to the first NUL, never reading past `cbData` bytes (an odd last
// byte is not a unit). A null address gives an empty text.
[[nodiscard]] std::string readCopyDataText(const void* data, std::size_t cbData);

}  // namespace fenro::w32
