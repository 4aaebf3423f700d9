/*
 * Gets from a key file's bytes to a typed key in two independent steps: pemBlockContent finds and
 * decodes a PEM block, and parsePKIXPublicKey walks DER, whichever way the caller came by it. The
 * walk opens the outer sequence, splits it into algorithm and key, and lets the algorithm's
 * identifier choose the result. Each level has its own derReader over a view of the caller's
 * bytes. Results hold copies or static text, so they do not depend on those bytes afterwards.
 */
#include "framework/pkg/updater/pkix.hpp"

#include <algorithm>

#include "framework/internal/base64/base64.hpp"
#include "framework/pkg/updater/der.hpp"

namespace fenro::updater {
namespace {

using bytesView = std::span<const std::uint8_t>;

// Object identifiers in their DER content form.
constexpr std::uint8_t kOIDEd25519[] = {0x2b, 0x65, 0x70};  // 1.3.101.112
constexpr std::uint8_t kOIDECPublicKey[] = {0x2a, 0x86, 0x48, 0xce,
                                            0x3d, 0x02, 0x01};  // 1.2.840.10045.2.1

struct namedKind {
  std::span<const std::uint8_t> oid;
  std::string_view name;
};
constexpr std::uint8_t kOIDRSA[] = {0x2a, 0x86, 0x48, 0x86, 0xf7,
                                    0x0d, 0x01, 0x01, 0x01};  // 1.2.840.113549.1.1.1
constexpr std::uint8_t kOIDRSAPSS[] = {0x2a, 0x86, 0x48, 0x86, 0xf7,
                                       0x0d, 0x01, 0x01, 0x0a};  // 1.2.840.113549.1.1.10
constexpr std::uint8_t kOIDDSA[] = {0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01};  // 1.2.840.10040.4.1
constexpr std::uint8_t kOIDDH[] = {0x2a, 0x86, 0x48, 0xce, 0x3e, 0x02, 0x01};   // 1.2.840.10046.2.1
constexpr std::uint8_t kOIDX25519[] = {0x2b, 0x65, 0x6e};                       // 1.3.101.110
constexpr std::uint8_t kOIDX448[] = {0x2b, 0x65, 0x6f};                         // 1.3.101.111
constexpr std::uint8_t kOIDEd448[] = {0x2b, 0x65, 0x71};                        // 1.3.101.113
// The names are string literals, so the view that otherPublicKey keeps of one stays valid for the
// whole run.
constexpr namedKind kOtherKinds[] = {
    {kOIDRSA, "RSA public key"},       {kOIDRSAPSS, "RSA-PSS public key"},
    {kOIDDSA, "DSA public key"},       {kOIDDH, "DH public key"},
    {kOIDX25519, "X25519 public key"}, {kOIDX448, "X448 public key"},
    {kOIDEd448, "Ed448 public key"},
};

struct namedCurve {
  std::string_view name;
  std::span<const std::uint8_t> oid;
  // Bytes in one of X and Y, rounded up from the curve's bits: 521 bits need 66 bytes, as 65 hold
  // only 520.
  std::size_t coordinateSize;
};
constexpr std::uint8_t kOIDP256[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
constexpr std::uint8_t kOIDP384[] = {0x2b, 0x81, 0x04, 0x00, 0x22};
constexpr std::uint8_t kOIDP521[] = {0x2b, 0x81, 0x04, 0x00, 0x23};
constexpr namedCurve kCurves[] = {
    {"P-256", kOIDP256, 32},
    {"P-384", kOIDP384, 48},
    {"P-521", kOIDP521, 66},
};

// Lengths count too, so an identifier that is only a prefix of another does not match it.
bool same(bytesView a, bytesView b) {
  return std::ranges::equal(a, b);
}

Result<publicKey> ed25519FromBitString(bytesView key) {
  if (key.size() != internal::signatures::kEd25519KeySize) {
    return std::unexpected(errs::Errorf("ed25519 key of {} bytes", key.size()));
  }
  ed25519PublicKey out;
  std::ranges::copy(key, out.bytes.begin());
  return out;
}

// Expects `parameters` to stand just after the algorithm's identifier, where the curve's own
// identifier follows as the sole remaining element.
Result<publicKey> ecdsaFromParameters(derReader& parameters, bytesView point) {
  Result<bytesView> oid = parameters.read(kDERObjectIdentifier);
  if (!oid) return std::unexpected(errs::Wrapf(oid.error(), "elliptic curve"));
  if (Result<> done = parameters.finish(); !done) return std::unexpected(done.error());
  const auto curve =
      std::ranges::find_if(kCurves, [&](const namedCurve& c) { return same(c.oid, *oid); });
  if (curve == std::end(kCurves)) return std::unexpected(Error("unsupported elliptic curve"));
  // The size is tested first, so an empty point is never indexed. For P-256 it must be 1 + 2 * 32
  // = 65 bytes, for P-384 97 and for P-521 133.
  if (point.size() != 1 + 2 * curve->coordinateSize || point[0] != 0x04) {
    return std::unexpected(Error("elliptic curve point is not uncompressed"));
  }
  return ecdsaPublicKey{std::string(curve->name), {point.begin(), point.end()}};
}

bool isBlank(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The line starting at `from` (without its line break) and where the next line starts.
std::pair<std::string_view, std::size_t> lineAt(std::string_view text, std::size_t from) {
  const std::size_t end = text.find('\n', from);
  std::string_view line = text.substr(from, end == std::string_view::npos ? end : end - from);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return {line, end == std::string_view::npos ? text.size() : end + 1};
}

}  // namespace

std::string_view keyKindName(const publicKey& key) {
  if (const auto* other = std::get_if<otherPublicKey>(&key)) return other->kind;
  return std::holds_alternative<ed25519PublicKey>(key) ? "Ed25519 public key" : "ECDSA public key";
}

std::optional<std::vector<std::uint8_t>> pemBlockContent(bytesView bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  static constexpr std::string_view kBegin = "-----BEGIN ";
  static constexpr std::string_view kDashes = "-----";
  // After a failed candidate the search resumes one character past its BEGIN, not past its END, so
  // a block that starts within a broken one is still found.
  for (std::size_t at = text.find(kBegin); at != std::string_view::npos;
       at = text.find(kBegin, at + 1)) {
    // A BEGIN counts only at the start of the text or right after a line break.
    if (at != 0 && text[at - 1] != '\n') continue;
    auto [beginLine, next] = lineAt(text, at);
    if (!beginLine.ends_with(kDashes) || beginLine.size() < kBegin.size() + kDashes.size()) {
      continue;
    }
    const std::string_view type =
        beginLine.substr(kBegin.size(), beginLine.size() - kBegin.size() - kDashes.size());
    const std::string endLine = "-----END " + std::string(type) + "-----";
    std::string body;
    // lineAt returns the text's size after the last line, which ends this loop when no END line
    // turns up; the outer search then goes on.
    while (next < text.size()) {
      auto [line, after] = lineAt(text, next);
      next = after;
      if (line == endLine) {
        Result<std::vector<std::uint8_t>> decoded = internal::base64::Decode(body);
        // Undecodable content drops this block only; a later one can still be returned.
        if (!decoded) break;
        return std::move(*decoded);
      }
      for (char c : line) {
        if (!isBlank(static_cast<std::uint8_t>(c))) body.push_back(c);
      }
    }
  }
  return std::nullopt;
}

// Takes DER only; a PEM block has to go through pemBlockContent first.
Result<publicKey> parsePKIXPublicKey(bytesView der) {
  derReader outer(der);
  Result<bytesView> info = outer.read(kDERSequence);
  if (!info) return std::unexpected(info.error());
  if (Result<> done = outer.finish(); !done) return std::unexpected(done.error());

  derReader fields(*info);
  Result<bytesView> algorithm = fields.read(kDERSequence);
  if (!algorithm) return std::unexpected(algorithm.error());
  // The bit string has to consist of whole bytes, since the key is used as bytes from here on.
  Result<bytesView> key = fields.readWholeBitString();
  if (!key) return std::unexpected(key.error());
  if (Result<> done = fields.finish(); !done) return std::unexpected(done.error());

  derReader identifier(*algorithm);
  Result<bytesView> oid = identifier.read(kDERObjectIdentifier);
  if (!oid) return std::unexpected(oid.error());
  if (same(*oid, kOIDEd25519)) {
    // Ed25519's identifier has no parameters, not even a NULL.
    if (Result<> done = identifier.finish(); !done) return std::unexpected(done.error());
    return ed25519FromBitString(*key);
  }
  // `identifier` is handed over still holding the curve, which is why its finish is called there
  // and not here.
  if (same(*oid, kOIDECPublicKey)) return ecdsaFromParameters(identifier, *key);
  const auto other =
      std::ranges::find_if(kOtherKinds, [&](const namedKind& k) { return same(k.oid, *oid); });
  // Neither the parameters nor the key's content is looked at for these kinds; RSA's identifier,
  // for one, carries a NULL that would fail a finish.
  if (other != std::end(kOtherKinds)) return otherPublicKey{other->name};
  return std::unexpected(Error("unknown public key algorithm"));
}

}  // namespace fenro::updater
