#pragma once

// A strict reader of the few DER structures the updater reads (public keys and ECDSA
// signatures): definite, minimal lengths bounded by the bytes at hand, one expected tag per
// element, and nothing left over where the caller says so.

#include <cstdint>
#include <span>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::updater {

inline constexpr std::uint8_t kDERInteger = 0x02;
inline constexpr std::uint8_t kDERBitString = 0x03;
inline constexpr std::uint8_t kDERObjectIdentifier = 0x06;
inline constexpr std::uint8_t kDERSequence = 0x30;

class derReader {
 public:
  explicit derReader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

  // The content of the next element, which must carry `tag`.
  [[nodiscard]] Result<std::span<const std::uint8_t>> read(std::uint8_t tag);
  // The magnitude of the next INTEGER, which must be non-negative and minimally encoded, without
  // its sign byte.
  [[nodiscard]] Result<std::span<const std::uint8_t>> readUnsignedInteger();
  // The bytes of the next BIT STRING, which must have no unused bits.
  [[nodiscard]] Result<std::span<const std::uint8_t>> readWholeBitString();

  [[nodiscard]] bool empty() const { return rest_.empty(); }
  // Fails when anything is left.
  [[nodiscard]] Result<> finish() const;

 private:
  std::span<const std::uint8_t> rest_;
};

}  // namespace fenro::updater
