/*
 * Walks DER elements front to back over a borrowed span. read checks the tag and length, returns
 * the content as a view and moves rest_ past it, while the integer and bit string readers add
 * their own rules on top. A failed read leaves rest_ where it was, and finish tells whether bytes
 * remain. The views last only as long as the caller's bytes.
 */
#include "framework/pkg/updater/der.hpp"

namespace fenro::updater {
namespace {

// Four length bytes already allow far more than any key or signature holds.
constexpr std::size_t kMaxLengthBytes = 4;

Error derError(std::string_view what) {
  return errs::Errorf("der: {}", what);
}

}  // namespace

Result<std::span<const std::uint8_t>> derReader::read(std::uint8_t tag) {
  if (rest_.size() < 2) return std::unexpected(derError("truncated element"));
  if (rest_[0] != tag) {
    return std::unexpected(
        errs::Errorf("der: tag 0x{:02x} where 0x{:02x} was expected", rest_[0], tag));
  }
  std::size_t length = rest_[1];
  std::size_t header = 2;
  // The high bit marks the long form, whose low bits count the length bytes: 0x82 0x01 0x00 gives
  // count 2, length 256 and header 4.
  if (length & 0x80) {
    const std::size_t count = length & 0x7f;
    if (count == 0) return std::unexpected(derError("indefinite length"));
    if (count > kMaxLengthBytes) return std::unexpected(derError("length too long"));
    if (rest_.size() < 2 + count) return std::unexpected(derError("truncated length"));
    if (rest_[2] == 0) return std::unexpected(derError("non-minimal length"));
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | rest_[2 + i];
    // Lengths below 128 must use the short form, so 0x81 0x7f is refused.
    if (length < 0x80) return std::unexpected(derError("non-minimal length"));
    header += count;
  }
  // The header is known to fit by now, so the subtraction cannot wrap.
  if (length > rest_.size() - header) return std::unexpected(derError("length exceeds data"));
  const std::span<const std::uint8_t> content = rest_.subspan(header, length);
  rest_ = rest_.subspan(header + length);
  return content;
}

Result<std::span<const std::uint8_t>> derReader::readUnsignedInteger() {
  Result<std::span<const std::uint8_t>> content = read(kDERInteger);
  if (!content) return content;
  const std::span<const std::uint8_t> value = *content;
  if (value.empty()) return std::unexpected(derError("empty integer"));
  if (value[0] & 0x80) return std::unexpected(derError("negative integer"));
  // A leading zero is allowed only where the next byte would read as negative: 00 80 is 128, but
  // 00 7f must be written 7f.
  if (value.size() > 1 && value[0] == 0 && !(value[1] & 0x80)) {
    return std::unexpected(derError("non-minimal integer"));
  }
  return value[0] == 0 && value.size() > 1 ? value.subspan(1) : value;
}

Result<std::span<const std::uint8_t>> derReader::readWholeBitString() {
  Result<std::span<const std::uint8_t>> content = read(kDERBitString);
  if (!content) return content;
  // The first content byte counts the unused bits and is not part of the value.
  if (content->empty() || (*content)[0] != 0) {
    return std::unexpected(derError("bit string with unused bits"));
  }
  return content->subspan(1);
}

Result<> derReader::finish() const {
  if (!rest_.empty()) return std::unexpected(derError("trailing data"));
  return {};
}

}  // namespace fenro::updater
