#include "framework/pkg/updater/signature.hpp"

#include <map>
#include <memory>
#include <string>

#include "framework/internal/signatures/signatures.hpp"
#include "framework/pkg/updater/der.hpp"

namespace fenro::updater {
namespace {

namespace sig = internal::signatures;
using bytesView = std::span<const std::uint8_t>;

constexpr std::size_t kRawECDSASignatureSize = 64;

Result<publicKey> parsePublicKey(bytesView key) {
  const std::optional<std::vector<std::uint8_t>> pem = pemBlockContent(key);
  return parsePKIXPublicKey(pem ? bytesView(*pem) : key);
}

const std::map<std::string, std::unique_ptr<const verifier>, std::less<>>& registry() {
  static const auto verifiers = [] {
    std::map<std::string, std::unique_ptr<const verifier>, std::less<>> m;
    m.emplace("ed25519", std::make_unique<ed25519Verifier>());
    m.emplace("ed25519ph", std::make_unique<ed25519phVerifier>());
    m.emplace("ecdsa-p256", std::make_unique<ecdsaP256Verifier>());
    return m;
  }();
  return verifiers;
}

}  // namespace

Result<ed25519PublicKey> parseEd25519Public(bytesView key) {
  if (key.size() == sig::kEd25519KeySize) {
    ed25519PublicKey raw;
    std::ranges::copy(key, raw.bytes.begin());
    return raw;
  }
  Result<publicKey> parsed = parsePublicKey(key);
  if (!parsed)
    return std::unexpected(errs::Wrapf(parsed.error(), "updater: ed25519 public key parse"));
  if (const auto* ed = std::get_if<ed25519PublicKey>(&*parsed)) return *ed;
  return std::unexpected(
      errs::Errorf("updater: ed25519 public key has wrong type {}", keyKindName(*parsed)));
}

Result<ecdsaPublicKey> parseECDSAPublic(bytesView key) {
  Result<publicKey> parsed = parsePublicKey(key);
  if (!parsed)
    return std::unexpected(errs::Wrapf(parsed.error(), "updater: ecdsa public key parse"));
  if (auto* ec = std::get_if<ecdsaPublicKey>(&*parsed)) return std::move(*ec);
  return std::unexpected(
      errs::Errorf("updater: ecdsa public key has wrong type {}", keyKindName(*parsed)));
}

Result<ecdsaSignature> splitECDSASig(bytesView signature) {
  if (signature.size() == kRawECDSASignatureSize) {
    return ecdsaSignature{signature.first(32), signature.last(32)};
  }
  derReader outer(signature);
  Result<bytesView> sequence = outer.read(kDERSequence);
  if (!sequence) {
    return std::unexpected(
        errs::Wrapf(sequence.error(), "updater: ecdsa signature format unrecognised"));
  }
  if (!outer.empty()) return std::unexpected(Error("updater: ecdsa signature has trailing data"));
  derReader fields(*sequence);
  ecdsaSignature out;
  for (bytesView* part : {&out.r, &out.s}) {
    if (fields.empty()) return std::unexpected(Error("updater: ecdsa signature missing r/s"));
    Result<bytesView> value = fields.readUnsignedInteger();
    if (!value) {
      return std::unexpected(
          errs::Wrapf(value.error(), "updater: ecdsa signature format unrecognised"));
    }
    *part = *value;
  }
  if (Result<> done = fields.finish(); !done) {
    return std::unexpected(
        errs::Wrapf(done.error(), "updater: ecdsa signature format unrecognised"));
  }
  return out;
}

Result<const verifier*> verifierFor(std::string_view name) {
  if (name.empty()) return nullptr;
  const auto found = registry().find(name);
  if (found == registry().end()) {
    return std::unexpected(
        errs::Errorf("updater: unsupported signature algorithm {}", errs::Quote(name)));
  }
  return found->second.get();
}

Result<> ed25519Verifier::verify(bytesView digest, const Verification& verification,
                                 bytesView key) const {
  Result<ed25519PublicKey> parsed = parseEd25519Public(key);
  if (!parsed) return std::unexpected(parsed.error());
  if (!sig::VerifyEd25519(parsed->bytes, digest, verification.Signature)) {
    return std::unexpected(Error("updater: ed25519 signature did not verify"));
  }
  return {};
}

Result<> ed25519phVerifier::verify(bytesView digest, const Verification& verification,
                                   bytesView key) const {
  Result<ed25519PublicKey> parsed = parseEd25519Public(key);
  if (!parsed) return std::unexpected(parsed.error());
  if (digest.size() != sig::kSHA512Size) {
    return std::unexpected(
        errs::Errorf("updater: ed25519ph requires sha512 digest, got {} bytes", digest.size()));
  }
  Result<> checked = sig::VerifyEd25519ph(parsed->bytes, digest.first<sig::kSHA512Size>(), {},
                                          verification.Signature);
  if (!checked) {
    return std::unexpected(
        errs::Wrapf(checked.error(), "updater: ed25519ph signature did not verify"));
  }
  return {};
}

Result<> ecdsaP256Verifier::verify(bytesView digest, const Verification& verification,
                                   bytesView key) const {
  Result<ecdsaPublicKey> parsed = parseECDSAPublic(key);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->curve != "P-256") {
    return std::unexpected(
        errs::Errorf("updater: ecdsa-p256 requires P-256 key, got {}", parsed->curve));
  }
  Result<ecdsaSignature> split = splitECDSASig(verification.Signature);
  if (!split) return std::unexpected(split.error());
  const bytesView point(parsed->point);
  if (!sig::VerifyECDSAP256(point.first<sig::kP256PointSize>(), digest, split->r, split->s)) {
    return std::unexpected(Error("updater: ecdsa-p256 signature did not verify"));
  }
  return {};
}

}  // namespace fenro::updater
