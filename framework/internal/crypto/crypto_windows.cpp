/*
 * Computes the digests and the AES-256-GCM sealing with the system's CNG, called through the w32
 * proc wrappers. A digest opens a provider, hashes in one call and panics on failure. Sealing and
 * opening build a gcmKey, describe nonce and tag in a mode-info structure, and make a single
 * encrypt or decrypt call. Negative statuses are failures; the tag mismatch is separated from the
 * rest so that callers get ErrAuthenticationFailed.
 */
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>
#include <fmt/format.h>

#include <string_view>

#include "framework/internal/crypto/crypto.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/procs_windows.hpp"

namespace fenro::internal::crypto {
namespace {

// STATUS_AUTH_TAG_MISMATCH, which MinGW's headers lack.
constexpr NTSTATUS kAuthTagMismatch = static_cast<NTSTATUS>(0xC000A002);

// CNG answers with NTSTATUS codes, which are no Win32 error codes.
Error statusError(std::string_view call, NTSTATUS status) {
  return errs::Errorf("{} failed with status 0x{:08x}", call, static_cast<unsigned long>(status));
}

// The byte pointers CNG takes are not const, though it only reads from them.
PUCHAR bytesOf(std::span<const std::uint8_t> bytes) {
  return const_cast<PUCHAR>(bytes.data());
}

// An AES-256 key in GCM mode; the provider must outlive the key.
struct gcmKey {
  // Members are destroyed in reverse order, so the key goes before its provider. Keep this order
  // of declaration.
  w32::UniqueAlgorithmProvider provider;
  w32::UniqueCryptoKey key;
};

// Opens an AES provider, switches it to GCM and derives the key from it. The mode must be set
// before the key is generated, since the key takes it from the provider. Each handle is owned as
// soon as it exists, so an early return releases what was made.
Result<gcmKey> makeGCMKey(std::span<const std::uint8_t, kAESKeySize> key) {
  gcmKey made;
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (NTSTATUS s =
          w32::procBCryptOpenAlgorithmProvider(&provider, BCRYPT_AES_ALGORITHM, nullptr, 0);
      s < 0) {
    return std::unexpected(statusError("BCryptOpenAlgorithmProvider", s));
  }
  made.provider.reset(provider);
  static constexpr wchar_t kMode[] = BCRYPT_CHAIN_MODE_GCM;
  // The size is in bytes and includes the terminating zero, as sizeof of the array gives it.
  if (NTSTATUS s = w32::procBCryptSetProperty(provider, BCRYPT_CHAINING_MODE,
                                              reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(kMode)),
                                              sizeof(kMode), 0);
      s < 0) {
    return std::unexpected(statusError("BCryptSetProperty", s));
  }
  BCRYPT_KEY_HANDLE handle = nullptr;
  // With no buffer given for the key object, CNG allocates and frees that memory itself.
  if (NTSTATUS s = w32::procBCryptGenerateSymmetricKey(provider, &handle, nullptr, 0, bytesOf(key),
                                                       kAESKeySize, 0);
      s < 0) {
    return std::unexpected(statusError("BCryptGenerateSymmetricKey", s));
  }
  made.key.reset(handle);
  return made;
}

// The structure only points at the nonce and the tag, so both buffers must outlive the CNG call.
// Encryption writes the 16 tag bytes through the pointer; decryption reads them to compare.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO gcmInfo(std::span<const std::uint8_t, kGCMNonceSize> nonce,
                                              std::uint8_t* tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  // Sets the structure's size and version and zeroes the rest, which leaves the additional data
  // empty.
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = bytesOf(nonce);
  info.cbNonce = kGCMNonceSize;
  info.pbTag = tag;
  info.cbTag = kGCMTagSize;
  return info;
}

// The digest of `bytes` by one of CNG's hash algorithms. Every supported system has SHA-1 and
// SHA-256: a failure is a broken system, not an answer.
template <class Digest>
Digest hashWith(const wchar_t* algorithm, std::string_view name,
                std::span<const std::uint8_t> bytes) {
  Digest digest{};
  BCRYPT_ALG_HANDLE provider = nullptr;
  NTSTATUS s = w32::procBCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, 0);
  if (s >= 0) {
    w32::UniqueAlgorithmProvider owned(provider);
    // The null secret of length zero asks for a plain hash rather than a keyed one. The output
    // length must equal the algorithm's digest size, which the Digest type supplies.
    s = w32::procBCryptHash(provider, nullptr, 0, bytesOf(bytes), static_cast<ULONG>(bytes.size()),
                            digest.data(), static_cast<ULONG>(digest.size()));
  }
  // Catches a failure of either call, as the status of the hash replaces that of the opening.
  if (s < 0) panics::Panic(statusError(name, s));
  return digest;
}

}  // namespace

SHA1Digest SHA1(std::span<const std::uint8_t> bytes) {
  return hashWith<SHA1Digest>(BCRYPT_SHA1_ALGORITHM, "SHA-1", bytes);
}

SHA256Digest SHA256(std::span<const std::uint8_t> bytes) {
  return hashWith<SHA256Digest>(BCRYPT_SHA256_ALGORITHM, "SHA-256", bytes);
}

Result<std::vector<std::uint8_t>> SealAES256GCM(std::span<const std::uint8_t, kAESKeySize> key,
                                                std::span<const std::uint8_t, kGCMNonceSize> nonce,
                                                std::span<const std::uint8_t> plaintext) {
  Result<gcmKey> made = makeGCMKey(key);
  if (!made) return std::unexpected(made.error());
  std::vector<std::uint8_t> sealed(plaintext.size() + kGCMTagSize);
  // CNG writes the tag straight into the tail of the result: for 64 bytes of plaintext, at offset
  // 64 of 80. The vector must not be resized before the call.
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = gcmInfo(nonce, sealed.data() + plaintext.size());
  ULONG written = 0;
  // The output size given is that of the plaintext alone, since GCM adds no padding and the tag
  // travels through the info structure.
  if (NTSTATUS s = w32::procBCryptEncrypt(
          made->key.get(), bytesOf(plaintext), static_cast<ULONG>(plaintext.size()), &info, nullptr,
          0, sealed.data(), static_cast<ULONG>(plaintext.size()), &written, 0);
      s < 0) {
    return std::unexpected(errs::Wrapf(statusError("BCryptEncrypt", s), "seal"));
  }
  return sealed;
}

Result<std::vector<std::uint8_t>> OpenAES256GCM(std::span<const std::uint8_t, kAESKeySize> key,
                                                std::span<const std::uint8_t, kGCMNonceSize> nonce,
                                                std::span<const std::uint8_t> sealed) {
  if (sealed.size() < kGCMTagSize) return std::unexpected(ErrAuthenticationFailed());
  Result<gcmKey> made = makeGCMKey(key);
  if (!made) return std::unexpected(made.error());
  const std::size_t bodySize = sealed.size() - kGCMTagSize;
  // A copy gives gcmInfo the writable pointer it takes, while the caller's text is const.
  std::vector<std::uint8_t> tag(sealed.begin() + static_cast<std::ptrdiff_t>(bodySize),
                                sealed.end());
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = gcmInfo(nonce, tag.data());
  std::vector<std::uint8_t> plain(bodySize);
  ULONG written = 0;
  NTSTATUS s = w32::procBCryptDecrypt(made->key.get(), bytesOf(sealed.first(bodySize)),
                                      static_cast<ULONG>(bodySize), &info, nullptr, 0, plain.data(),
                                      static_cast<ULONG>(bodySize), &written, 0);
  // This status is negative too, so it must be tested before the general failure check, which
  // would report it as an ordinary CNG error.
  if (s == kAuthTagMismatch) return std::unexpected(ErrAuthenticationFailed());
  if (s < 0) return std::unexpected(errs::Wrapf(statusError("BCryptDecrypt", s), "open"));
  return plain;
}

}  // namespace fenro::internal::crypto
