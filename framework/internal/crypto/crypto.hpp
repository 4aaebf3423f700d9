#pragma once

// The primitives the framework seals and names things with: SHA-1 (name-based identifiers),
// SHA-256 (names derived from paths, such as the client's single-instance id) and AES-256-GCM (the
// single-instance hand-off). The host takes them from libgcrypt; Windows from
// the system's CNG, which the program already loads for its random numbers, so the Windows
// program carries no cipher library of its own.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::crypto {

inline constexpr std::size_t kAESKeySize = 32;
inline constexpr std::size_t kGCMNonceSize = 12;
inline constexpr std::size_t kGCMTagSize = 16;

using SHA1Digest = std::array<std::uint8_t, 20>;
using SHA256Digest = std::array<std::uint8_t, 32>;

[[nodiscard]] SHA1Digest SHA1(std::span<const std::uint8_t> bytes);
[[nodiscard]] SHA256Digest SHA256(std::span<const std::uint8_t> bytes);

// The ciphertext followed by its 16-byte tag; no additional data.
[[nodiscard]] Result<std::vector<std::uint8_t>> SealAES256GCM(
    std::span<const std::uint8_t, kAESKeySize> key,
    std::span<const std::uint8_t, kGCMNonceSize> nonce, std::span<const std::uint8_t> plaintext);

// The plaintext of a sealed text (ciphertext and tag); "cipher: message authentication failed"
// when the tag does not match or the text is shorter than one.
[[nodiscard]] Result<std::vector<std::uint8_t>> OpenAES256GCM(
    std::span<const std::uint8_t, kAESKeySize> key,
    std::span<const std::uint8_t, kGCMNonceSize> nonce, std::span<const std::uint8_t> sealed);

// The error of a failed authentication, the same on every platform.
[[nodiscard]] const Error& ErrAuthenticationFailed();

}  // namespace fenro::internal::crypto
