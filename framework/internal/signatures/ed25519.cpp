/*
 * Checks Ed25519 public keys and signatures with libgcrypt. VerifyEd25519 gives the message to the
 * library's own verification, while VerifyEd25519ph starts from a SHA-512 digest and works out the
 * curve equation itself. Both check the signature's length and the key before they use either, and
 * report a refusal as an Error value. decode and encode convert between 32-byte encodings and
 * curve points for the key check and the pre-hashed path.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "framework/internal/signatures/gcrypt_handles.hpp"
#include "framework/internal/signatures/signatures.hpp"

namespace fenro::internal::signatures {
namespace {

using encodedPoint = std::array<std::uint8_t, kEd25519KeySize>;

Error ed25519Refused(std::string_view why) {
  return Error(std::string(why));
}

Result<> checkSignatureSize(std::span<const std::uint8_t> signature) {
  if (signature.size() != kEd25519SignatureSize) {
    return std::unexpected(ed25519Refused("invalid signature length"));
  }
  return {};
}

// An unsigned integer from RFC 8032's little-endian encoding.
gcrypt::mpi littleEndianInteger(std::span<const std::uint8_t> bytes) {
  // libgcrypt reads unsigned integers with the high-order byte first, so the bytes are reversed:
  // 01 02 stands for 0x0201, or 513, and is scanned as 02 01.
  std::vector<std::uint8_t> bigEndian(bytes.rbegin(), bytes.rend());
  gcry_mpi_t raw = nullptr;
  gcry_mpi_scan(&raw, GCRYMPI_FMT_USG, bigEndian.data(), bigEndian.size(), nullptr);
  return gcrypt::mpi(raw);
}

// RFC 8032's point encoding: y in little-endian order with x's low bit in the top bit.
Result<encodedPoint> encode(gcry_mpi_point_t p, gcry_ctx_t curve) {
  gcrypt::mpi x(gcry_mpi_new(0));
  gcrypt::mpi y(gcry_mpi_new(0));
  // The library keeps points in projective coordinates, while the encoding needs the affine pair;
  // a nonzero result means the point has none.
  if (gcry_mpi_ec_get_affine(x.get(), y.get(), p, curve) != 0) {
    return std::unexpected(ed25519Refused("point at infinity"));
  }
  std::array<std::uint8_t, kEd25519KeySize> bigEndian{};
  std::size_t written = 0;
  gcry_mpi_print(GCRYMPI_FMT_USG, bigEndian.data(), bigEndian.size(), &written, y.get());
  // Starts as zeros because a small y fills only the front: y = 1 is printed as one byte and
  // becomes 01 followed by 31 zero bytes.
  encodedPoint out{};
  // gcry_mpi_print writes the shortest form; its low-order byte is the last one written.
  for (std::size_t i = 0; i < written; ++i) out[i] = bigEndian[written - 1 - i];
  // y is below 2^255, so the top bit of the last byte is free to carry the parity of x.
  if (gcry_mpi_test_bit(x.get(), 0)) out[kEd25519KeySize - 1] |= 0x80;
  return out;
}

// A point from its encoding; refused when it is off the curve or not in its one canonical form.
Result<gcrypt::point> decode(std::span<const std::uint8_t, kEd25519KeySize> bytes, gcry_ctx_t curve,
                             std::string_view what) {
  // Kept opaque so that libgcrypt takes the bytes as an encoding and not as a number; the length
  // is in bits, 32 * 8 = 256.
  gcrypt::mpi value(gcry_mpi_set_opaque_copy(nullptr, bytes.data(), kEd25519KeySize * 8));
  gcrypt::point p(gcry_mpi_point_new(0));
  if (gcry_mpi_ec_decode_point(p.get(), value.get(), curve) != 0) {
    return std::unexpected(errs::Errorf("invalid {}", what));
  }
  // One point can be spelled in two ways, for example with y = 1 or y = p + 1, where p is the
  // field prime, or with the sign bit set although x is 0. Encoding it again gives only the
  // canonical form, so any other spelling differs from the input and is refused.
  Result<encodedPoint> again = encode(p.get(), curve);
  if (!again || !std::equal(again->begin(), again->end(), bytes.begin())) {
    return std::unexpected(errs::Errorf("invalid {}", what));
  }
  return p;
}

// Below this many bits a coordinate fills fewer than four 64-bit words, which libgcrypt's
// Ed25519 field arithmetic does not expect (it aborts). A key so short by chance is one in 2^62.
constexpr unsigned kShortestCoordinateBits = 193;

// Starts the library first, because the key check comes here before it makes any other libgcrypt
// call.
Result<gcrypt::context> ed25519Curve() {
  gcrypt::ensureStarted();
  gcry_ctx_t rawCurve = nullptr;
  if (gcry_error_t e = gcry_mpi_ec_new(&rawCurve, nullptr, "Ed25519")) {
    return std::unexpected(gcrypt::errorOf(e, "curve"));
  }
  return gcrypt::context(rawCurve);
}

}  // namespace

// A key has to decode canonically and have both affine coordinates at least 193 bits long, the
// shortest length that reaches into a fourth 64-bit word (3 * 64 + 1). This also refuses the
// neutral element, whose x = 0 and y = 1 have 0 and 1 bits.
Result<> CheckEd25519PublicKey(std::span<const std::uint8_t, kEd25519KeySize> key) {
  Result<gcrypt::context> curve = ed25519Curve();
  if (!curve) return std::unexpected(curve.error());
  Result<gcrypt::point> a = decode(key, curve->get(), "public key");
  if (!a) return std::unexpected(a.error());
  gcrypt::mpi x(gcry_mpi_new(0));
  gcrypt::mpi y(gcry_mpi_new(0));
  if (gcry_mpi_ec_get_affine(x.get(), y.get(), a->get(), curve->get()) != 0 ||
      gcry_mpi_get_nbits(x.get()) < kShortestCoordinateBits ||
      gcry_mpi_get_nbits(y.get()) < kShortestCoordinateBits) {
    return std::unexpected(ed25519Refused("unusable public key"));
  }
  return {};
}

Result<> VerifyEd25519(std::span<const std::uint8_t, kEd25519KeySize> key,
                       std::span<const std::uint8_t> message,
                       std::span<const std::uint8_t> signature) {
  // The length comes first because the two halves are read below at the fixed offsets 0 and 32.
  if (Result<> size = checkSignatureSize(signature); !size) return size;
  // Has to come before gcry_pk_verify, where a key with a short coordinate could abort the process
  // instead of giving an error.
  if (Result<> usable = CheckEd25519PublicKey(key); !usable) return usable;
  gcrypt::ensureStarted();
  gcry_sexp_t raw = nullptr;
  if (gcry_error_t e =
          gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                          static_cast<int>(key.size()), key.data())) {
    return std::unexpected(gcrypt::errorOf(e, "public key"));
  }
  // raw only receives each new expression; an owner takes it before the next build overwrites the
  // pointer.
  gcrypt::sexp publicKey(raw);
  if (gcry_error_t e = gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32,
                                       signature.data(), 32, signature.data() + 32)) {
    return std::unexpected(gcrypt::errorOf(e, "signature"));
  }
  gcrypt::sexp sig(raw);
  if (gcry_error_t e =
          gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                          static_cast<int>(message.size()), message.data())) {
    return std::unexpected(gcrypt::errorOf(e, "message"));
  }
  gcrypt::sexp data(raw);
  if (gcry_error_t e = gcry_pk_verify(sig.get(), data.get(), publicKey.get())) {
    return std::unexpected(gcrypt::errorOf(e, "ed25519"));
  }
  return {};
}

// libgcrypt's own pre-hashed mode hashes the message itself, and an updater holds only the
// digest: so the check [S]B = R + [k]A is made here from libgcrypt's curve operations.
Result<> VerifyEd25519ph(std::span<const std::uint8_t, kEd25519KeySize> key,
                         std::span<const std::uint8_t, kSHA512Size> prehash,
                         std::span<const std::uint8_t> context,
                         std::span<const std::uint8_t> signature) {
  if (Result<> size = checkSignatureSize(signature); !size) return size;
  // The context's length is hashed as a single byte, so 255 is the largest that fits.
  if (context.size() > 255) return std::unexpected(ed25519Refused("context too long"));
  if (Result<> usable = CheckEd25519PublicKey(key); !usable) return usable;
  Result<gcrypt::context> made = ed25519Curve();
  if (!made) return std::unexpected(made.error());
  gcrypt::context curve = std::move(*made);

  Result<gcrypt::point> a = decode(key, curve.get(), "public key");
  if (!a) return std::unexpected(a.error());
  // The bytes of R are kept beside the decoded point: the hash needs the encoding, the equation
  // needs the point.
  const std::span<const std::uint8_t, kEd25519KeySize> rBytes = signature.first<kEd25519KeySize>();
  Result<gcrypt::point> r = decode(rBytes, curve.get(), "signature");
  if (!r) return std::unexpected(r.error());
  // The final 1 asks libgcrypt for a copy, which the handle then owns.
  gcrypt::mpi order(gcry_mpi_ec_get_mpi("n", curve.get(), 1));
  gcrypt::mpi s = littleEndianInteger(signature.last<32>());
  // S and S + L satisfy the same equation, because L times the base point is the neutral element.
  // Taking only values below L leaves one valid S, so a signature cannot be rewritten into a
  // second form.
  if (gcry_mpi_cmp(s.get(), order.get()) >= 0) {
    return std::unexpected(ed25519Refused("invalid signature"));
  }

  // k = SHA-512(dom2(1, context) || R || A || PH(M)) mod L.
  static constexpr std::string_view kDomain = "SigEd25519 no Ed25519 collisions";
  Digest h(DigestKind::SHA512);
  h.Write({reinterpret_cast<const std::uint8_t*>(kDomain.data()), kDomain.size()});
  // The 1 marks the pre-hashed variant and the second byte is the context's length: a three-byte
  // context gives 1, 3, and an empty one 1, 0.
  const std::array<std::uint8_t, 2> flags{1, static_cast<std::uint8_t>(context.size())};
  h.Write(flags);
  h.Write(context);
  // From here the order is R, key, digest; a different order gives another k and refuses every
  // genuine signature.
  h.Write(rBytes);
  h.Write(key);
  h.Write(prehash);
  gcrypt::mpi k = littleEndianInteger(h.Sum());
  // The 64-byte hash is far larger than L; reducing it leaves the multiple of A the same for a key
  // in the base point's subgroup and keeps the scalar short.
  gcry_mpi_mod(k.get(), k.get(), order.get());

  gcrypt::point base(gcry_mpi_ec_get_point("g", curve.get(), 1));
  gcrypt::point left(gcry_mpi_point_new(0));
  // left becomes [S]B; right, further down, becomes R + [k]A.
  gcry_mpi_ec_mul(left.get(), s.get(), base.get(), curve.get());
  gcrypt::point ka(gcry_mpi_point_new(0));
  gcry_mpi_ec_mul(ka.get(), k.get(), a->get(), curve.get());
  gcrypt::point right(gcry_mpi_point_new(0));
  gcry_mpi_ec_add(right.get(), r->get(), ka.get(), curve.get());
  // The same point can have many projective coordinates, so the two sides are compared by their
  // encodings, which are unique. A side that cannot be encoded counts as a mismatch.
  Result<encodedPoint> leftBytes = encode(left.get(), curve.get());
  Result<encodedPoint> rightBytes = encode(right.get(), curve.get());
  if (!leftBytes || !rightBytes || *leftBytes != *rightBytes) {
    return std::unexpected(ed25519Refused("invalid signature"));
  }
  return {};
}

}  // namespace fenro::internal::signatures
