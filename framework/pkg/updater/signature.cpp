/*
 * Checks a signature over an artifact's digest with an algorithm looked up by name. verifierFor
 * hands out a verifier from a shared registry; its verify parses the key first, then tests the
 * form of digest or signature, and calls the signature library once those hold. Ed25519 keys pass
 * through parseEd25519Public both there and in checkPublicKey, so a configured key meets the same
 * rules before any release is verified. Failures come back as errors that say whether key, digest
 * or signature was at fault.
 */
#include "framework/pkg/updater/signature.hpp"

#include <algorithm>
#include <array>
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

using ed25519Bytes = std::array<std::uint8_t, sig::kEd25519KeySize>;

// The points of small order, by y without x's sign bit: 0 (order 4), 1 (the identity), the two of
// order 8, p-1 (order 2), and p and p+1, which write 0 and 1 again. A signature "by" such a key
// can be made without any secret.
constexpr ed25519Bytes kSmallOrderY[] = {
    {},
    {0x01},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
     0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
     0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
     0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
     0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
};

// The group order L, little-endian as RFC 8032 writes S.
constexpr ed25519Bytes kGroupOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// Compares a copy with the top bit of the last byte cleared, as that bit is x's sign. One row thus
// covers both signs: a key of 0x01, zeros and a last byte of 0x80 matches the row for 1.
bool ofSmallOrder(const ed25519Bytes& key) {
  ed25519Bytes y = key;
  y.back() &= 0x7f;
  return std::ranges::find(kSmallOrderY, y) != std::end(kSmallOrderY);
}

// RFC 8032 takes S only below L; S + L would pass the curve equation as S does.
bool scalarBelowOrder(bytesView signature) {
  if (signature.size() != sig::kEd25519SignatureSize) return true;  // refused for its length
  // S is the second half of the signature. last<32>() needs at least 32 bytes, so the length test
  // has to come first.
  const bytesView s = signature.last<32>();
  // S is little-endian, so the walk goes from the last byte, the most significant, down to the
  // first, and the first difference decides: a last byte of 0x0f against 0x10 is below at once.
  // Testing i before lowering it reaches index 0 without wrapping the unsigned counter.
  for (std::size_t i = s.size(); i-- > 0;) {
    if (s[i] != kGroupOrder[i]) return s[i] < kGroupOrder[i];
  }
  // All 32 bytes were equal: S is L itself, which is not below it.
  return false;
}

Result<publicKey> parsePublicKey(bytesView key) {
  // The decoded block has to stay in `pem` until the parse returns, since the view handed over
  // points into it. When there is no block, the key's own bytes are parsed as DER.
  const std::optional<std::vector<std::uint8_t>> pem = pemBlockContent(key);
  return parsePKIXPublicKey(pem ? bytesView(*pem) : key);
}

// Built on the first call, which C++ makes safe between threads, and kept until the program ends,
// so the pointers verifierFor gives out stay valid. std::less<> lets find take a string_view
// without building a string.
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

namespace {

Result<ed25519PublicKey> readEd25519Public(bytesView key) {
  // Length alone marks a raw key: 32 bytes are copied as they stand and not tried as DER or PEM.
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

}  // namespace

Result<ed25519PublicKey> parseEd25519Public(bytesView key) {
  Result<ed25519PublicKey> read = readEd25519Public(key);
  if (!read) return read;
  // Comes before the library's own check, so a key of small order gets a message that says why it
  // is refused.
  if (ofSmallOrder(read->bytes)) {
    return std::unexpected(
        Error("updater: ed25519 public key is a point of small order, which verifies signatures "
              "made without any secret"));
  }
  if (Result<> usable = sig::CheckEd25519PublicKey(read->bytes); !usable) {
    return std::unexpected(errs::Wrapf(usable.error(), "updater: ed25519 public key parse"));
  }
  return read;
}

Result<> checkPublicKey(bytesView key) {
  if (key.empty()) return {};
  // A key of another length is parsed here just to learn its kind. One that is not Ed25519, or
  // cannot be read at all, passes: the verifier that is later given it reports the fault. 32 bytes
  // are taken as a raw Ed25519 key and go straight to the full check.
  if (key.size() != sig::kEd25519KeySize) {
    Result<publicKey> parsed = parsePublicKey(key);
    if (!parsed || !std::holds_alternative<ed25519PublicKey>(*parsed)) return {};
  }
  Result<ed25519PublicKey> ed = parseEd25519Public(key);
  if (!ed) return std::unexpected(ed.error());
  return {};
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
  // The length is tested before the content, so 64 bytes are split in half even if they begin like
  // a DER sequence.
  if (signature.size() == kRawECDSASignatureSize) {
    return ecdsaSignature{signature.first(32), signature.last(32)};
  }
  derReader outer(signature);
  Result<bytesView> sequence = outer.read(kDERSequence);
  if (!sequence) {
    return std::unexpected(
        errs::Wrapf(sequence.error(), "updater: ecdsa signature format unrecognised"));
  }
  // Bytes after the sequence are refused here; bytes inside it after the second integer are caught
  // by fields.finish() below.
  if (!outer.empty()) return std::unexpected(Error("updater: ecdsa signature has trailing data"));
  derReader fields(*sequence);
  ecdsaSignature out;
  // Fills r, then s, through their addresses. An empty sequence fails on the first round and a
  // single integer on the second, both as "missing r/s". The contents 00 ff 01 come out as the
  // magnitude ff 01.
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
  // Success with a null pointer: a caller must test the pointer as well as the Result before using
  // it.
  if (name.empty()) return nullptr;
  const auto found = registry().find(name);
  if (found == registry().end()) {
    return std::unexpected(
        errs::Errorf("updater: unsupported signature algorithm {}", errs::Quote(name)));
  }
  // The registry keeps ownership; the caller must not delete the verifier.
  return found->second.get();
}

Result<> ed25519Verifier::verify(bytesView digest, const Verification& verification,
                                 bytesView key) const {
  Result<ed25519PublicKey> parsed = parseEd25519Public(key);
  if (!parsed) return std::unexpected(parsed.error());
  // The scalar is tested first, so the library is not asked about an S at or above L. Either
  // refusal gives the same message.
  if (!scalarBelowOrder(verification.Signature) ||
      !sig::VerifyEd25519(parsed->bytes, digest, verification.Signature)) {
    return std::unexpected(Error("updater: ed25519 signature did not verify"));
  }
  return {};
}

Result<> ed25519phVerifier::verify(bytesView digest, const Verification& verification,
                                   bytesView key) const {
  Result<ed25519PublicKey> parsed = parseEd25519Public(key);
  if (!parsed) return std::unexpected(parsed.error());
  // Has to precede digest.first<kSHA512Size>(), which requires that many bytes.
  if (digest.size() != sig::kSHA512Size) {
    return std::unexpected(
        errs::Errorf("updater: ed25519ph requires sha512 digest, got {} bytes", digest.size()));
  }
  // A scalar out of range gets the text "invalid signature", so that it is wrapped and reported
  // just like a refusal from the library.
  Result<> checked = scalarBelowOrder(verification.Signature)
                         ? sig::VerifyEd25519ph(parsed->bytes, digest.first<sig::kSHA512Size>(), {},
                                                verification.Signature)
                         : Result<>(std::unexpected(Error("invalid signature")));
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
  // Settled before the point is viewed at P-256's fixed size: a P-384 point is longer and would be
  // cut to fit.
  if (parsed->curve != "P-256") {
    return std::unexpected(
        errs::Errorf("updater: ecdsa-p256 requires P-256 key, got {}", parsed->curve));
  }
  Result<ecdsaSignature> split = splitECDSASig(verification.Signature);
  if (!split) return std::unexpected(split.error());
  // A view into `parsed`, as r and s are views into the caller's signature; both must outlive the
  // library call.
  const bytesView point(parsed->point);
  if (!sig::VerifyECDSAP256(point.first<sig::kP256PointSize>(), digest, split->r, split->s)) {
    return std::unexpected(Error("updater: ecdsa-p256 signature did not verify"));
  }
  return {};
}

}  // namespace fenro::updater
