#pragma once

// The checks of a downloaded artifact against its release: the digest it must have and the
// signature over that digest.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "framework/internal/signatures/signatures.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/updater/types.hpp"

namespace fenro::updater {

// SHA-256 for "" and "sha256", SHA-512 for "sha512".
[[nodiscard]] Result<internal::signatures::Digest> digestHasher(std::string_view name);

// The digest a download computes for the release's check: none without a Verification, SHA-512
// for "ed25519ph" whatever the digest's name says, else digestHasher's.
[[nodiscard]] Result<std::optional<internal::signatures::Digest>> digestForRelease(
    const std::optional<Verification>& verification);

// The digest of the downloaded bytes against the release's Verification and the configured public
// key (empty: none).
[[nodiscard]] Result<> runVerification(std::span<const std::uint8_t> digest,
                                       const std::optional<Verification>& verification,
                                       std::span<const std::uint8_t> publicKey);

}  // namespace fenro::updater
