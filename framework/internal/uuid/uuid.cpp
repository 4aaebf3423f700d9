/*
 * Makes identifiers by filling 16 bytes, from the random source or from a SHA-1 digest, and then
 * stamping the version and variant bits over them.
 */
#include "framework/internal/uuid/uuid.hpp"

#include <fmt/format.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/internal/crypto/crypto.hpp"
#include "framework/internal/random/random.hpp"

namespace fenro::internal::uuid {
namespace {

// `version` comes already shifted into the high half of its byte, 0x40 or 0x50. Byte 8 ends up
// between 0x80 and 0xBF.
void setVersionAndVariant(UUID& id, std::uint8_t version) {
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | version);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
}

}  // namespace

std::string UUID::String() const {
  const auto& b = bytes;
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
      "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
      b[15]);
}

UUID New() {
  UUID id;
  random::Fill(id.bytes);
  setVersionAndVariant(id, 0x40);
  return id;
}

UUID NewSHA1(const UUID& space, std::string_view name) {
  std::vector<std::uint8_t> input(space.bytes.begin(), space.bytes.end());
  input.insert(input.end(), name.begin(), name.end());
  const crypto::SHA1Digest digest = crypto::SHA1(input);
  UUID id;
  // The digest has 20 bytes and the last four are dropped. Stamping must follow the copy, which
  // would overwrite it.
  std::memcpy(id.bytes.data(), digest.data(), id.bytes.size());
  setVersionAndVariant(id, 0x50);
  return id;
}

}  // namespace fenro::internal::uuid
