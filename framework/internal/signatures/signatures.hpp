#pragma once

// Digests and signature checks for release artifacts: SHA-256 and SHA-512 computed as bytes
// stream past, Ed25519 (pure and SHA-512 pre-hashed, RFC 8032) and ECDSA on P-256. libgcrypt
// serves them on both toolchains, so a signature is judged by the same code on the host and on
// Windows.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::signatures {

inline constexpr std::size_t kEd25519KeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;
inline constexpr std::size_t kSHA512Size = 64;
// 0x04, then X and Y of 32 bytes each.
inline constexpr std::size_t kP256PointSize = 65;

enum class DigestKind { SHA256, SHA512 };

// A digest being computed; bytes are added as they arrive, and Sum ends it.
class Digest {
 public:
  explicit Digest(DigestKind kind);
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  ~Digest();

  void Write(std::span<const std::uint8_t> bytes);
  // The digest of everything written; the object takes no more bytes afterwards.
  [[nodiscard]] std::vector<std::uint8_t> Sum();

 private:
  struct handle;
  std::unique_ptr<handle> handle_;
};

// Refuses an Ed25519 public key that is not a point in its one canonical encoding, or one that
// libgcrypt's arithmetic cannot take: a coordinate shorter than its 64-bit words (the identity,
// for one) aborts the process inside libgcrypt. Both checks below make it first.
[[nodiscard]] Result<> CheckEd25519PublicKey(std::span<const std::uint8_t, kEd25519KeySize> key);

// Pure Ed25519 of `message`. An error says why the signature was refused.
[[nodiscard]] Result<> VerifyEd25519(std::span<const std::uint8_t, kEd25519KeySize> key,
                                     std::span<const std::uint8_t> message,
                                     std::span<const std::uint8_t> signature);

// Ed25519ph with `prehash` as the SHA-512 of the message, which is all the caller may hold, and
// a context of at most 255 bytes.
[[nodiscard]] Result<> VerifyEd25519ph(std::span<const std::uint8_t, kEd25519KeySize> key,
                                       std::span<const std::uint8_t, kSHA512Size> prehash,
                                       std::span<const std::uint8_t> context,
                                       std::span<const std::uint8_t> signature);

// ECDSA on P-256 over `hash` (its leftmost 256 bits when longer), with r and s as unsigned
// big-endian integers.
[[nodiscard]] Result<> VerifyECDSAP256(std::span<const std::uint8_t, kP256PointSize> point,
                                       std::span<const std::uint8_t> hash,
                                       std::span<const std::uint8_t> r,
                                       std::span<const std::uint8_t> s);

}  // namespace fenro::internal::signatures
