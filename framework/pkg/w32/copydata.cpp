/*
 * Converts UTF-8 text to the UTF-16 message form and back, with sizes counted in bytes on the
 * message side.
 */
#include "framework/pkg/w32/copydata.hpp"

#include <cstring>

#include "framework/pkg/w32/utf16.hpp"

namespace fenro::w32 {

copyDataText makeCopyDataText(std::string_view text) {
  copyDataText message{.Units = StringToUTF16(text), .CbData = 0};
  // "ab" has two units, so (2 + 1) * 2 = 6 bytes.
  message.CbData = static_cast<std::uint32_t>((message.Units.size() + 1) * sizeof(char16_t));
  return message;
}

std::string readCopyDataText(const void* data, std::size_t cbData) {
  if (data == nullptr) return {};
  // Integer division drops an odd last byte: 7 bytes give 3 units.
  const std::size_t units = cbData / sizeof(char16_t);
  std::u16string text;
  text.reserve(units);
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < units; ++i) {
    char16_t unit = 0;
    // The sender's buffer need not be aligned for char16_t.
    std::memcpy(&unit, bytes + i * sizeof(char16_t), sizeof(unit));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return Utf16ToUtf8(text);
}

}  // namespace fenro::w32
