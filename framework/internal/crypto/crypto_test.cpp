/*
 * Checks the digests and AES-256-GCM against published vectors, then checks that altered input is
 * refused. The tests use only the common interface, so the same expectations hold for whichever
 * platform implementation is linked. Vectors are written as hex text and decoded before use, and
 * the GCM cases are shared by the round-trip test and the refusal test.
 */
#include "framework/internal/crypto/crypto.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/testsupport/hex.hpp"

namespace fenro::internal::crypto {
namespace {

using testsupport::bytesOf;
// Short, as the test vectors use it on every line.
constexpr auto hex = testsupport::hexBytes;

TEST(Crypto, SHA1MatchesTheStandardsVectors) {
  struct vector {
    // The input is taken as raw characters, the digest as hex text.
    std::string_view input;
    std::string_view digest;
  };
  // FIPS 180 examples and the empty input.
  const vector vectors[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
  };
  for (const vector& v : vectors) {
    const SHA1Digest digest = SHA1(bytesOf(v.input));
    // The digest is a fixed-size array and the decoded text a vector, so it is copied into a
    // vector to be compared. The input is printed to tell which case failed.
    EXPECT_EQ(std::vector<std::uint8_t>(digest.begin(), digest.end()), hex(v.digest)) << v.input;
  }
}

TEST(Crypto, SHA256MatchesTheStandardsVectors) {
  struct vector {
    std::string_view input;
    std::string_view digest;
  };
  // FIPS 180 examples and the empty input.
  const vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const vector& v : vectors) {
    const SHA256Digest digest = SHA256(bytesOf(v.input));
    EXPECT_EQ(std::vector<std::uint8_t>(digest.begin(), digest.end()), hex(v.digest)) << v.input;
  }
}

// The AES-256 cases of the published GCM test vectors (McGrew and Viega, test cases 13 to 15).
struct gcmCase {
  // All fields are hex text. The ciphertext excludes the tag, which the tests append themselves.
  std::string_view key, nonce, plaintext, ciphertext, tag;
};
// An empty plaintext, a single block of 16 bytes, and four blocks under a non-zero key. The
// refusal test picks the last by its index, so keep the order.
const gcmCase kGCMCases[] = {
    {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18",
     "d0d1c8a799996bf0265b98b5d48ab919"},
    {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
};

TEST(Crypto, AES256GCMSealsAndOpensTheSpecificationsCases) {
  for (const gcmCase& c : kGCMCases) {
    const std::vector<std::uint8_t> key = hex(c.key);
    const std::vector<std::uint8_t> nonce = hex(c.nonce);
    std::vector<std::uint8_t> expected = hex(c.ciphertext);
    const std::vector<std::uint8_t> tag = hex(c.tag);
    // Sealing returns ciphertext and tag as one text, so the expected value is joined the same
    // way.
    expected.insert(expected.end(), tag.begin(), tag.end());

    // A span of fixed extent needs the size stated when it is made from a vector. The case must
    // therefore decode to exactly 32 key bytes and 12 nonce bytes.
    Result<std::vector<std::uint8_t>> sealed =
        SealAES256GCM(std::span<const std::uint8_t, kAESKeySize>(key.data(), kAESKeySize),
                      std::span<const std::uint8_t, kGCMNonceSize>(nonce.data(), kGCMNonceSize),
                      hex(c.plaintext));
    // An assertion rather than an expectation, because the next line reads the value.
    ASSERT_TRUE(sealed) << sealed.error().Text();
    EXPECT_EQ(*sealed, expected) << c.tag;

    // Opens the published bytes rather than the output of the sealing above, so opening is judged
    // on its own.
    Result<std::vector<std::uint8_t>> opened = OpenAES256GCM(
        std::span<const std::uint8_t, kAESKeySize>(key.data(), kAESKeySize),
        std::span<const std::uint8_t, kGCMNonceSize>(nonce.data(), kGCMNonceSize), expected);
    ASSERT_TRUE(opened) << opened.error().Text();
    EXPECT_EQ(*opened, hex(c.plaintext)) << c.tag;
  }
}

TEST(Crypto, AES256GCMRefusesWhatItDidNotSeal) {
  // The case with 64 bytes of ciphertext, which makes a sealed text of 80 bytes with its tag.
  const gcmCase& c = kGCMCases[2];
  const std::vector<std::uint8_t> key = hex(c.key);
  const std::vector<std::uint8_t> nonce = hex(c.nonce);
  std::vector<std::uint8_t> sealed = hex(c.ciphertext);
  const std::vector<std::uint8_t> tag = hex(c.tag);
  sealed.insert(sealed.end(), tag.begin(), tag.end());
  // Takes key, nonce and text as vectors, so that each check below can change one of them and
  // leave the other two intact.
  auto open = [&](const std::vector<std::uint8_t>& k, const std::vector<std::uint8_t>& n,
                  const std::vector<std::uint8_t>& text) {
    return OpenAES256GCM(std::span<const std::uint8_t, kAESKeySize>(k.data(), kAESKeySize),
                         std::span<const std::uint8_t, kGCMNonceSize>(n.data(), kGCMNonceSize),
                         text);
  };
  // Failing is not enough: the error must be the authentication one, so a cipher that could not be
  // set up does not pass as a refusal.
  auto refused = [](const Result<std::vector<std::uint8_t>>& r) {
    return !r && errs::Is(r.error(), ErrAuthenticationFailed());
  };

  // A flipped bit anywhere, in the ciphertext or in the tag.
  for (std::size_t at : {std::size_t{0}, sealed.size() - kGCMTagSize, sealed.size() - 1}) {
    // With 80 bytes the positions are 0, 64 and 79: the first ciphertext byte, the first tag byte
    // and the last tag byte. Each round starts from a fresh copy, so only one bit differs.
    std::vector<std::uint8_t> tampered = sealed;
    tampered[at] ^= 0x01;
    EXPECT_TRUE(refused(open(key, nonce, tampered))) << at;
  }
  std::vector<std::uint8_t> otherKey = key;
  // Changes one bit of the last key byte; the text itself is untouched.
  otherKey[31] ^= 0x80;
  EXPECT_TRUE(refused(open(otherKey, nonce, sealed)));
  std::vector<std::uint8_t> otherNonce = nonce;
  otherNonce[0] ^= 0x80;
  EXPECT_TRUE(refused(open(key, otherNonce, sealed)));
  // A text shorter than a tag, and one cut short by a byte.
  EXPECT_TRUE(refused(open(key, nonce, std::vector<std::uint8_t>(kGCMTagSize - 1))));
  // With 79 bytes left, the last 16 are still read as the tag. They now begin with the final
  // ciphertext byte, and the body shrinks to 63 bytes, so the tag cannot match.
  EXPECT_TRUE(refused(open(key, nonce, {sealed.begin(), sealed.end() - 1})));
}

}  // namespace
}  // namespace fenro::internal::crypto
