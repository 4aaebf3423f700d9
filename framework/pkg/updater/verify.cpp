/*
 * Picks the hash for a release's artifact and decides whether the finished digest is accepted.
 * digestForRelease chooses the hasher before the download, and runVerification later takes the
 * resulting digest, never the artifact itself. Its checks run from the cheapest to the signature,
 * and the first failure is the one reported.
 */
#include "framework/pkg/updater/verify.hpp"

#include "framework/pkg/updater/signature.hpp"

namespace fenro::updater {
namespace {

namespace sig = internal::signatures;

// Every byte is compared whatever the first difference, so the time taken tells nothing of where
// a forged digest goes wrong.
bool sameDigest(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  std::uint8_t difference = 0;
  // Differing bits are gathered with OR, so later equal bytes cannot clear them: 0xab against 0xcd
  // leaves 0x66, which stays non-zero to the end.
  for (std::size_t i = 0; i < a.size(); ++i) difference |= a[i] ^ b[i];
  return difference == 0;
}

}  // namespace

Result<sig::Digest> digestHasher(std::string_view name) {
  if (name.empty() || name == "sha256") return sig::Digest(sig::DigestKind::SHA256);
  if (name == "sha512") return sig::Digest(sig::DigestKind::SHA512);
  return std::unexpected(errs::Errorf("updater: unknown digest algorithm {}", errs::Quote(name)));
}

Result<std::optional<sig::Digest>> digestForRelease(
    const std::optional<Verification>& verification) {
  if (!verification) return std::nullopt;
  // Ed25519ph signs a SHA-512 prehash, so DigestAlgo is not even read here; an unknown name such
  // as "sha1" fails only with other signature algorithms.
  if (verification->SignatureAlgo == "ed25519ph") return sig::Digest(sig::DigestKind::SHA512);
  Result<sig::Digest> digest = digestHasher(verification->DigestAlgo);
  if (!digest) return std::unexpected(digest.error());
  return std::move(*digest);
}

Result<> runVerification(std::span<const std::uint8_t> digest,
                         const std::optional<Verification>& verification,
                         std::span<const std::uint8_t> publicKey) {
  if (!publicKey.empty() && (!verification || verification->Signature.empty())) {
    return std::unexpected(
        Error("updater: a public key is configured, so the release must carry a signature"));
  }
  if (!verification) return {};
  if (!verification->Digest.empty() && !sameDigest(digest, verification->Digest)) {
    return std::unexpected(Error("updater: digest mismatch"));
  }
  // Reached only without a configured key, since the first check refuses a missing signature when
  // there is one. An expected digest, if given, has already matched.
  if (verification->Signature.empty()) return {};
  if (verification->SignatureAlgo.empty()) {
    return std::unexpected(Error("updater: signature present but signatureAlgo missing"));
  }
  Result<const verifier*> algorithm = verifierFor(verification->SignatureAlgo);
  if (!algorithm) return std::unexpected(algorithm.error());
  if (publicKey.empty()) {
    return std::unexpected(Error("updater: signature requires a public key but none configured"));
  }
  return (*algorithm)->verify(digest, *verification, publicKey);
}

}  // namespace fenro::updater
