/*
 * Computes a SHA-256 or SHA-512 digest piece by piece with libgcrypt. The constructor opens the
 * native hash, Write feeds it and Sum finishes it, so all writes come before Sum.
 */
#include "framework/internal/signatures/gcrypt_handles.hpp"
#include "framework/internal/signatures/signatures.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::internal::signatures {

struct Digest::handle {
  gcrypt::md md;
  int algorithm = 0;
};

Digest::Digest(DigestKind kind) : handle_(std::make_unique<handle>()) {
  gcrypt::ensureStarted();
  handle_->algorithm = kind == DigestKind::SHA512 ? GCRY_MD_SHA512 : GCRY_MD_SHA256;
  gcry_md_hd_t raw = nullptr;
  // Opening a built-in hash fails only when the library itself is broken.
  if (gcry_error_t e = gcry_md_open(&raw, handle_->algorithm, 0)) {
    panics::Panic(gcrypt::errorOf(e, "open digest"));
  }
  handle_->md.reset(raw);
}

// Defaulted here, where handle is a complete type that unique_ptr can destroy. A moved-from Digest
// has no handle left and may only be assigned to or destroyed.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::Write(std::span<const std::uint8_t> bytes) {
  gcry_md_write(handle_->md.get(), bytes.data(), bytes.size());
}

std::vector<std::uint8_t> Digest::Sum() {
  // The returned buffer belongs to the libgcrypt handle, so the bytes are copied out.
  const unsigned char* out = gcry_md_read(handle_->md.get(), handle_->algorithm);
  return {out, out + gcry_md_get_algo_dlen(handle_->algorithm)};
}

}  // namespace fenro::internal::signatures
