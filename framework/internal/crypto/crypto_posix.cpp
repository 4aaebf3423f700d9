/*
 * Computes the digests and the AES-256-GCM sealing with libgcrypt. The digest functions, and
 * openGCM for sealing and opening, go through the one-time initialisation first. openGCM returns
 * an owned cipher that already holds its key and nonce, so its callers only process the body and
 * then fetch or check the tag. A failing libgcrypt call becomes an Error naming the step, while a
 * tag that fails its check becomes ErrAuthenticationFailed.
 */
#include <gcrypt.h>

#include <memory>
#include <string_view>
#include <type_traits>

#include "framework/internal/crypto/crypto.hpp"

namespace fenro::internal::crypto {
namespace {

// libgcrypt must be initialised once before its first use; a function-local static makes that
// thread-safe.
void initGcrypt() {
  static const bool ready = [] {
    // The version call is what initialises the library, so it must come before the flag that
    // declares initialisation finished.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
}

Error gcryptError(gcry_error_t code, std::string_view what) {
  return errs::Errorf("{}: {}", what, gcry_strerror(code));
}

struct cipherCloser {
  void operator()(gcry_cipher_hd_t handle) const { gcry_cipher_close(handle); }
};
using uniqueCipher = std::unique_ptr<std::remove_pointer_t<gcry_cipher_hd_t>, cipherCloser>;

Result<uniqueCipher> openGCM(std::span<const std::uint8_t, kAESKeySize> key,
                             std::span<const std::uint8_t, kGCMNonceSize> nonce) {
  initGcrypt();
  gcry_cipher_hd_t raw = nullptr;
  if (gcry_error_t e = gcry_cipher_open(&raw, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0)) {
    return std::unexpected(gcryptError(e, "open cipher"));
  }
  // Owned from here on, so the early returns below also close the handle.
  uniqueCipher cipher(raw);
  if (gcry_error_t e = gcry_cipher_setkey(raw, key.data(), key.size())) {
    return std::unexpected(gcryptError(e, "set key"));
  }
  if (gcry_error_t e = gcry_cipher_setiv(raw, nonce.data(), nonce.size())) {
    return std::unexpected(gcryptError(e, "set nonce"));
  }
  return cipher;
}

}  // namespace

SHA1Digest SHA1(std::span<const std::uint8_t> bytes) {
  initGcrypt();
  SHA1Digest digest{};
  // Writes the algorithm's full digest, 20 bytes for SHA-1, so the array must be exactly that
  // long.
  gcry_md_hash_buffer(GCRY_MD_SHA1, digest.data(), bytes.data(), bytes.size());
  return digest;
}

SHA256Digest SHA256(std::span<const std::uint8_t> bytes) {
  initGcrypt();
  SHA256Digest digest{};
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.data(), bytes.size());
  return digest;
}

Result<std::vector<std::uint8_t>> SealAES256GCM(std::span<const std::uint8_t, kAESKeySize> key,
                                                std::span<const std::uint8_t, kGCMNonceSize> nonce,
                                                std::span<const std::uint8_t> plaintext) {
  Result<uniqueCipher> cipher = openGCM(key, nonce);
  if (!cipher) return std::unexpected(cipher.error());
  std::vector<std::uint8_t> sealed(plaintext.size() + kGCMTagSize);
  // GCM keeps the length of the text: a 64-byte plaintext fills bytes 0 to 63 and leaves 64 to 79
  // for the tag.
  if (gcry_error_t e = gcry_cipher_encrypt(cipher->get(), sealed.data(), plaintext.size(),
                                           plaintext.data(), plaintext.size())) {
    return std::unexpected(gcryptError(e, "seal"));
  }
  // The tag depends on the whole ciphertext, so it is fetched only after the encryption.
  if (gcry_error_t e =
          gcry_cipher_gettag(cipher->get(), sealed.data() + plaintext.size(), kGCMTagSize)) {
    return std::unexpected(gcryptError(e, "seal"));
  }
  return sealed;
}

Result<std::vector<std::uint8_t>> OpenAES256GCM(std::span<const std::uint8_t, kAESKeySize> key,
                                                std::span<const std::uint8_t, kGCMNonceSize> nonce,
                                                std::span<const std::uint8_t> sealed) {
  // Shorter than a tag cannot be authentic; libgcrypt would accept a truncated tag.
  if (sealed.size() < kGCMTagSize) return std::unexpected(ErrAuthenticationFailed());
  Result<uniqueCipher> cipher = openGCM(key, nonce);
  if (!cipher) return std::unexpected(cipher.error());
  // The length check above keeps this from wrapping; a text of exactly 16 bytes has an empty body.
  const std::size_t bodySize = sealed.size() - kGCMTagSize;
  std::vector<std::uint8_t> plain(bodySize);
  if (gcry_error_t e =
          gcry_cipher_decrypt(cipher->get(), plain.data(), plain.size(), sealed.data(), bodySize)) {
    return std::unexpected(gcryptError(e, "open"));
  }
  // The plaintext does not leave this function until the tag matches. Any failure of the check
  // counts as a failed authentication.
  if (gcry_cipher_checktag(cipher->get(), sealed.data() + bodySize, kGCMTagSize)) {
    return std::unexpected(ErrAuthenticationFailed());
  }
  return plain;
}

}  // namespace fenro::internal::crypto
