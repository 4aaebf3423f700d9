#pragma once

// The signature algorithms a release may name, each a verifier of the signature over the
// artifact's digest, and the parsing of the keys and signatures they take.

#include <cstdint>
#include <span>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/updater/pkix.hpp"
#include "framework/pkg/updater/types.hpp"

namespace fenro::updater {

// Stateless; one of each lives in the registry.
class verifier {
 public:
  virtual ~verifier() = default;
  [[nodiscard]] virtual Result<> verify(std::span<const std::uint8_t> digest,
                                        const Verification& verification,
                                        std::span<const std::uint8_t> key) const = 0;
};

// Pure Ed25519 with the digest as the message.
class ed25519Verifier final : public verifier {
 public:
  [[nodiscard]] Result<> verify(std::span<const std::uint8_t> digest,
                                const Verification& verification,
                                std::span<const std::uint8_t> key) const override;
};

// Ed25519ph with the digest as the SHA-512 pre-hash and an empty context.
class ed25519phVerifier final : public verifier {
 public:
  [[nodiscard]] Result<> verify(std::span<const std::uint8_t> digest,
                                const Verification& verification,
                                std::span<const std::uint8_t> key) const override;
};

// ECDSA on P-256 with the digest as the hash; signatures raw (r then s) or in DER.
class ecdsaP256Verifier final : public verifier {
 public:
  [[nodiscard]] Result<> verify(std::span<const std::uint8_t> digest,
                                const Verification& verification,
                                std::span<const std::uint8_t> key) const override;
};

// The registered verifier of `name`; none for an empty name, an error for an unknown one.
[[nodiscard]] Result<const verifier*> verifierFor(std::string_view name);

// 32 raw bytes, or a PKIX key in DER, bare or in a PEM block. Refused besides: a key of small
// order, and one the signature library cannot take.
[[nodiscard]] Result<ed25519PublicKey> parseEd25519Public(std::span<const std::uint8_t> key);
// A configured key as Init checks it: one that reads as an Ed25519 key must be one that
// parseEd25519Public takes. Keys of other kinds are judged when a release names their algorithm.
[[nodiscard]] Result<> checkPublicKey(std::span<const std::uint8_t> key);
// A PKIX key in DER, bare or in a PEM block.
[[nodiscard]] Result<ecdsaPublicKey> parseECDSAPublic(std::span<const std::uint8_t> key);

struct ecdsaSignature {
  // Unsigned big-endian magnitudes; views into the signature given.
  std::span<const std::uint8_t> r;
  std::span<const std::uint8_t> s;
};
// 64 bytes are r and s of 32 bytes each; anything else must be a DER SEQUENCE of two INTEGERs.
[[nodiscard]] Result<ecdsaSignature> splitECDSASig(std::span<const std::uint8_t> signature);

}  // namespace fenro::updater
