#include <algorithm>

#include "framework/internal/signatures/gcrypt_handles.hpp"
#include "framework/internal/signatures/signatures.hpp"

namespace fenro::internal::signatures {

Result<> VerifyECDSAP256(std::span<const std::uint8_t, kP256PointSize> point,
                         std::span<const std::uint8_t> hash, std::span<const std::uint8_t> r,
                         std::span<const std::uint8_t> s) {
  gcrypt::ensureStarted();
  gcry_sexp_t raw = nullptr;
  if (gcry_error_t e =
          gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve \"NIST P-256\") (q %b)))",
                          static_cast<int>(point.size()), point.data())) {
    return std::unexpected(gcrypt::errorOf(e, "public key"));
  }
  gcrypt::sexp publicKey(raw);
  if (gcry_error_t e = gcry_sexp_build(&raw, nullptr, "(sig-val (ecdsa (r %b) (s %b)))",
                                       static_cast<int>(r.size()), r.data(),
                                       static_cast<int>(s.size()), s.data())) {
    return std::unexpected(gcrypt::errorOf(e, "signature"));
  }
  gcrypt::sexp sig(raw);
  // The hash is cut to the order's 256 bits by bytes here, as the standard says; an integer
  // taken from it would lose its leading zero bits before libgcrypt could cut it.
  const std::span<const std::uint8_t> used = hash.first(std::min<std::size_t>(hash.size(), 32));
  if (gcry_error_t e = gcry_sexp_build(&raw, nullptr, "(data (flags raw) (value %b))",
                                       static_cast<int>(used.size()), used.data())) {
    return std::unexpected(gcrypt::errorOf(e, "hash"));
  }
  gcrypt::sexp data(raw);
  if (gcry_error_t e = gcry_pk_verify(sig.get(), data.get(), publicKey.get())) {
    return std::unexpected(gcrypt::errorOf(e, "ecdsa"));
  }
  return {};
}

}  // namespace fenro::internal::signatures
