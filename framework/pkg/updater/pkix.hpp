#pragma once

// Public keys as a release's signer hands them over: a PKIX SubjectPublicKeyInfo in DER, bare or
// inside a PEM block. Only the kinds the updater can check are read: Ed25519, and elliptic-curve
// keys on the NIST curves (uncompressed points), of which only P-256 verifies. Keys of a few other
// well-known kinds are recognised by their algorithm, so that a refusal can name their kind.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/internal/signatures/signatures.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::updater {

struct ed25519PublicKey {
  std::array<std::uint8_t, internal::signatures::kEd25519KeySize> bytes{};
};

struct ecdsaPublicKey {
  // "P-256", "P-384" or "P-521".
  std::string curve;
  // 0x04, then X and Y.
  std::vector<std::uint8_t> point;
};

// A well-formed key of a kind no verifier takes (RSA, for one), read only to be named.
struct otherPublicKey {
  std::string_view kind;
};

using publicKey = std::variant<ed25519PublicKey, ecdsaPublicKey, otherPublicKey>;

// The name of the key's kind, for messages.
[[nodiscard]] std::string_view keyKindName(const publicKey& key);

// The decoded content of the first PEM block in `bytes` whose BEGIN and END lines match; none
// when there is no such block.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> pemBlockContent(
    std::span<const std::uint8_t> bytes);

// A SubjectPublicKeyInfo that fills `der` exactly.
[[nodiscard]] Result<publicKey> parsePKIXPublicKey(std::span<const std::uint8_t> der);

}  // namespace fenro::updater
