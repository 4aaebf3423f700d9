/*
 * Checks the digests and the three signature checks against published vectors, then changes one
 * input at a time and expects a refusal. Hex text is decoded into vectors, which are lent to the
 * checks as spans of fixed size, so a vector has to outlive the call that reads it. The digests
 * are also used as input later: they give the Ed25519ph tests their prehash and the ECDSA tests
 * their hash, so a digest fault shows up there too. One test takes its signatures from libgcrypt's
 * own signer instead of a table. The tests share constant tables alone and can run in any order.
 */
#include "framework/internal/signatures/signatures.hpp"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/testsupport/hex.hpp"

namespace fenro::internal::signatures {
namespace {

using testsupport::bytesOf;
// Short, as the test vectors use it on every line.
constexpr auto hex = testsupport::hexBytes;

// Makes a new Digest for each call, because Sum ends the object. The bytes go in with a single
// Write, which for an empty message is a Write of an empty span.
std::vector<std::uint8_t> digestOf(DigestKind kind, std::span<const std::uint8_t> bytes) {
  Digest d(kind);
  d.Write(bytes);
  return d.Sum();
}

// Takes the vector by value, so the caller's bytes stay intact for the next case. The XOR turns
// over the lowest bit, which changes the byte whatever it held (0x00 becomes 0x01, 0x27 becomes
// 0x26), and at() throws on an index past the end.
std::vector<std::uint8_t> flipped(std::vector<std::uint8_t> bytes, std::size_t at) {
  bytes.at(at) ^= 0x01;
  return bytes;
}

// Copies nothing and does not look at the length: the vector must hold at least 32 bytes and
// outlive the span. A temporary such as flipped(key, 3) will do as an argument, since it lives
// until the end of the full expression that contains the check.
std::span<const std::uint8_t, kEd25519KeySize> asKey(const std::vector<std::uint8_t>& bytes) {
  return std::span<const std::uint8_t, kEd25519KeySize>(bytes.data(), kEd25519KeySize);
}

// Each input is hashed twice, with one Write and then with one Write per byte, and both must give
// the same digest. This shows that the cuts between writes leave no trace in the result.
TEST(Digest, MatchesTheStandardsVectorsWholeAndInPieces) {
  struct vector {
    DigestKind kind;
    std::string_view input;
    std::string_view digest;
  };
  // The inputs here are plain text, hashed as they stand, while the digests are hex. The message
  // fields of the signature tables further down are hex as well.
  const vector vectors[] = {
      {DigestKind::SHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {DigestKind::SHA256, "abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestKind::SHA512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const vector& v : vectors) {
    EXPECT_EQ(digestOf(v.kind, bytesOf(v.input)), hex(v.digest)) << v.input;
    Digest pieces(v.kind);
    // For "abc" this makes three writes of one byte. For the empty input the loop does not run, so
    // Sum is called on a Digest that was never written to. The view points at c, the loop's own
    // copy, and is good for this iteration only.
    for (char c : v.input) pieces.Write(bytesOf(std::string_view(&c, 1)));
    EXPECT_EQ(pieces.Sum(), hex(v.digest)) << v.input;
  }
}

// The adjacent literals join into one hex string, and the two-digit pieces are only line wrapping.
// A digit lost in one piece would shift the pairing of all digits after it.
const std::string_view kMessage1023 =
    "08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98fa6e264bf09efe12ee50f8f54e9f77"
    "b1"
    "e355f6c50544e23fb1433ddf73be84d879de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37c93a1b270b2032"
    "9d"
    "658675fc6ea534e0810a4432826bf58c941efb65d57a338bbd2e26640f89ffbc1a858efcb8550ee3a5e1998bd177e9"
    "3a"
    "7363c344fe6b199ee5d02e82d522c4feba15452f80288a821a579116ec6dad2b3b310da903401aa62100ab5d1a3655"
    "3e"
    "06203b33890cc9b832f79ef80560ccb9a39ce767967ed628c6ad573cb116dbefefd75499da96bd68a8a97b928a8bbc"
    "10"
    "3b6621fcde2beca1231d206be6cd9ec7aff6f6c94fcd7204ed3455c68c83f4a41da4af2b74ef5c53f1d8ac70bdcb7e"
    "d1"
    "85ce81bd84359d44254d95629e9855a94a7c1958d1f8ada5d0532ed8a5aa3fb2d17ba70eb6248e594e1a2297acbbb3"
    "9d"
    "502f1a8c6eb6f1ce22b3de1a1f40cc24554119a831a9aad6079cad88425de6bde1a9187ebb6092cf67bf2b13fd65f2"
    "70"
    "88d78b7e883c8759d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc2732e69485bbc9c90bfbd62481d908"
    "9b"
    "eccf80cfe2df16a2cf65bd92dd597b0707e0917af48bbb75fed413d238f5555a7a569d80c3414a8d0859dc65a46128"
    "ba"
    "b27af87a71314f318c782b23ebfe808b82b0ce26401d2e22f04d83d1255dc51addd3b75a2b1ae0784504df543af896"
    "9b"
    "e3ea7082ff7fc9888c144da2af58429ec96031dbcad3dad9af0dcbaaaf268cb8fcffead94f3c7ca495e056a9b47acd"
    "b7"
    "51fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301651339e22904cc8c42f58c30c04aafdb038dda0847dd98"
    "8d"
    "cda6f3bfd15c4b4c4525004aa06eeff8ca61783aacec57fb3d1f92b0fe2fd1a85f6724517b65e614ad6808d6f6ee34"
    "df"
    "f7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08d78ff4ef5d63653a65040cf9bfd4ac"
    "a7"
    "984a74d37145986780fc0b16ac451649de6188a7dbdf191f64b5fc5e2ab47b57f7f7276cd419c17a3ca8e1b939ae49"
    "e4"
    "88acba6b965610b5480109c8b17b80e1b7b750dfc7598d5d5011fd2dcc5600a32ef5b52a1ecc820e308aa342721aac"
    "09"
    "43bf6686b64b2579376504ccc493d97e6aed3fb0f9cd71a43dd497f01f17c0e2cb3797aa2a2f256656168e6c496afc"
    "5f"
    "b93246f6b1116398a346f1a641f3b041e989f7914f90cc2c7fff357876e506b50d334ba77c225bc307ba537152f3f1"
    "61"
    "0e4eafe595f6d9d90d11faa933a15ef1369546868a7f3a45a96768d40fd9d03412c091c6315cf4fde7cb6860693738"
    "0d"
    "b2eaaa707b4c4185c32eddcdd306705e4dc1ffc872eeee475a64dfac86aba41c0618983f8741c5ef68d3a101e8a3b8"
    "ca"
    "c60c905c15fc910840b94c00a0b9d0";

// The views point at string literals, which last for the whole program, so the table owns no
// memory. Apart from name, which labels failures, the fields are hex: the message "72" is the
// single byte 0x72, and "" is the empty message.
struct ed25519Vector {
  std::string_view name;
  std::string_view key;
  std::string_view message;
  std::string_view signature;
};

// RFC 8032, section 7.1: TEST 1, 2, 3 and 1024.
const ed25519Vector kEd25519Vectors[] = {
    {"TEST 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "4"
     "6bd25bf5f0595bbe24655141438e7a100b"},
    {"TEST 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d"
     "8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"TEST 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "6"
     "594a7c15e9716ed28dc027beceea1ec40a"},
    {"TEST 1024", "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e", kMessage1023,
     "0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350aa5371b1508f9f4528ecea23c436d"
     "9"
     "4b5e8fcd4f681e30a6ac00a9704a188a03"},
};

// Each vector has to verify unchanged before its altered forms are tried. Without that, a check
// that refused everything would pass the rest of the loop.
TEST(Ed25519, RFCVectorsVerifyAndEveryTamperedPartIsRefused) {
  for (const ed25519Vector& v : kEd25519Vectors) {
    const std::vector<std::uint8_t> key = hex(v.key);
    const std::vector<std::uint8_t> message = hex(v.message);
    const std::vector<std::uint8_t> signature = hex(v.signature);
    EXPECT_TRUE(VerifyEd25519(asKey(key), message, signature)) << v.name;
    // R, S, the key and the message each matter.
    EXPECT_FALSE(VerifyEd25519(asKey(key), message, flipped(signature, 0))) << v.name;
    // A signature is R in bytes 0 to 31 followed by S in bytes 32 to 63, so index 0 above alters R
    // and index 40 alters byte 8 of S.
    EXPECT_FALSE(VerifyEd25519(asKey(key), message, flipped(signature, 40))) << v.name;
    // The altered key may no longer encode a point, or it may be a valid key of someone else. The
    // test accepts either reason, as it looks only at the refusal.
    EXPECT_FALSE(VerifyEd25519(asKey(flipped(key, 3)), message, signature)) << v.name;
    // Appending a byte works for the empty message of TEST 1 too, which becomes one zero byte. It
    // also shows that the message length counts, even when the added byte is zero.
    std::vector<std::uint8_t> longer = message;
    longer.push_back(0);
    EXPECT_FALSE(VerifyEd25519(asKey(key), longer, signature)) << v.name;
    // An empty message has no last byte to flip: size() - 1 would wrap around to the largest
    // size_t, and at() would throw.
    if (!message.empty()) {
      EXPECT_FALSE(VerifyEd25519(asKey(key), flipped(message, message.size() - 1), signature))
          << v.name;
    }
    // The key's length is part of its type, but the signature comes as a span of any length, so a
    // signature of 63 bytes compiles and has to be refused at run time.
    const std::vector<std::uint8_t> shorter(signature.begin(), signature.end() - 1);
    EXPECT_FALSE(VerifyEd25519(asKey(key), message, shorter)) << v.name;
  }
}

// RFC 8032, section 7.3: Ed25519ph of "abc".
const std::string_view kPhKey = "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf";
// This signature was made with an empty context. R fills the first 32 bytes and S the last 32, a
// layout on which the flipped indexes and the S + L sum in the next test depend.
const std::string_view kPhSignature =
    "98a70222f0b8121aa9d30f813d683f809e462b469c7ff87639499bb94e6dae4131f85042463c2a355a2003d062adf5"
    "a"
    "aa10b8c61e636062aaad11c2a26083406";

// The text "abc" is hashed here and never handed to the check, which sees only the 64 bytes of its
// SHA-512. The refusals then alter the prehash, R, S, the key, the context and the signing mode in
// turn.
TEST(Ed25519ph, RFCVectorVerifiesFromThePrehashAloneAndTamperingIsRefused) {
  const std::vector<std::uint8_t> key = hex(kPhKey);
  const std::vector<std::uint8_t> signature = hex(kPhSignature);
  const std::vector<std::uint8_t> prehash = digestOf(DigestKind::SHA512, bytesOf("abc"));
  // Does for prehashes what asKey does for keys: it lends a view without copying, and the vector
  // must hold at least 64 bytes. SHA-512 output always does.
  const auto ph = [](const std::vector<std::uint8_t>& bytes) {
    return std::span<const std::uint8_t, kSHA512Size>(bytes.data(), kSHA512Size);
  };
  // An empty context is still a context in Ed25519ph: its length, zero, is hashed along with the
  // mode flag. That keeps these signatures apart from pure Ed25519 even when the caller supplies
  // no context.
  const std::vector<std::uint8_t> noContext;
  EXPECT_TRUE(VerifyEd25519ph(asKey(key), ph(prehash), noContext, signature));

  // Index 63 is the last byte of the prehash, so a check that read only the front of it would be
  // caught here.
  EXPECT_FALSE(VerifyEd25519ph(asKey(key), ph(flipped(prehash, 63)), noContext, signature));
  EXPECT_FALSE(VerifyEd25519ph(asKey(key), ph(prehash), noContext, flipped(signature, 5)));
  // Index 5 on the line above falls in R, while 33 is the second byte of S. S is little-endian, so
  // this moves the scalar by 256.
  EXPECT_FALSE(VerifyEd25519ph(asKey(key), ph(prehash), noContext, flipped(signature, 33)));
  EXPECT_FALSE(VerifyEd25519ph(asKey(flipped(key, 0)), ph(prehash), noContext, signature));
  // The context is hashed into the challenge, so a signature made without one must fail as soon as
  // the verifier names "x", though the key, prehash and signature are all unchanged.
  EXPECT_FALSE(VerifyEd25519ph(asKey(key), ph(prehash), bytesOf("x"), signature));
  // Pure Ed25519 of the same bytes is another signature: the domains must not mix.
  EXPECT_FALSE(VerifyEd25519(asKey(key), prehash, signature));

  // S + L is the same scalar modulo L; accepting it would make signatures malleable.
  const std::vector<std::uint8_t> order =
      hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  // Builds S + L in place over bytes 32 to 63, leaving R as it was. Both numbers are
  // little-endian: the order's first byte, 0xed, is its least significant and 0x10 its most
  // significant.
  std::vector<std::uint8_t> malleable = signature;
  unsigned carry = 0;
  // Schoolbook addition from the low byte up. The first step adds 0x31 and 0xed to get 0x11e, so
  // 0x1e is stored and 1 carried. The second adds 0xf8, 0xd3 and that carry to get 0x1cc, so 0xcc
  // is stored and 1 carried again.
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = malleable[32 + i] + order[i] + carry;
    malleable[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  // S is below L, and L is below 2^253, so the sum fits in 32 bytes. A carry left over would mean
  // the stored value was cut short and no longer S + L, and the refusal below would then prove
  // nothing about the range of S.
  ASSERT_EQ(carry, 0u);
  // L is the order of the base point, so S + L gives the same multiple of it as S and the
  // signature equation still holds. Only a test that S is below L can refuse this one.
  EXPECT_FALSE(VerifyEd25519ph(asKey(key), ph(prehash), noContext, malleable));
}

// The pre-hashed check is ours; libgcrypt's own signer, which hashes the message itself, must
// agree with it for messages and contexts of several sizes.
TEST(Ed25519ph, AgreesWithLibgcryptsSignerFromThePrehash) {
  // The secret key that belongs to kPhKey. The two must be changed together, because the public
  // key is taken from the constant and not derived from this secret.
  const std::vector<std::uint8_t> secret =
      hex("833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42");
  // In a format string of gcry_sexp_build, %b consumes two arguments, an int length and then a
  // pointer, so 32 has to match the size of the secret. The raw handle belongs to this test, which
  // releases it at the end.
  gcry_sexp_t rawKey = nullptr;
  ASSERT_EQ(
      gcry_sexp_build(&rawKey, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))",
                      32, secret.data()),
      0u);
  const std::vector<std::uint8_t> key = hex(kPhKey);
  // The sizes cover an empty message, very short ones, one exactly as long as a prehash, and one
  // that spans several SHA-512 blocks of 128 bytes. With three contexts each, that makes 15
  // signatures.
  for (std::size_t size : {0u, 1u, 3u, 64u, 1000u}) {
    for (std::string_view context : {"", "foo", "a context of some length"}) {
      std::vector<std::uint8_t> message(size);
      // Gives each size a fixed pattern, the same on each run: 1, 8, 15 and so on, wrapping modulo
      // 256, so index 36 holds 253 and index 37 holds 4. As 7 is odd, the pattern repeats only
      // after 256 bytes.
      for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<std::uint8_t>(i * 7 + 1);
      // The signer gets the whole message as value and hashes it itself because of the prehash
      // flag. The label carries the context. Passing the digest as value would have it hashed a
      // second time, and the two sides would disagree.
      gcry_sexp_t data = nullptr;
      // The lengths are cast because %b reads an int from the variable arguments, where a size_t
      // would not be converted and may have another width.
      ASSERT_EQ(gcry_sexp_build(&data, nullptr,
                                "(data (flags eddsa prehash) (hash-algo sha512) (label %b) "
                                "(value %b))",
                                static_cast<int>(context.size()), context.data(),
                                static_cast<int>(message.size()), message.data()),
                0u);
      gcry_sexp_t sig = nullptr;
      // EdDSA derives its nonce from the key and the message, so each of these cases gives the
      // same signature on each run and a failure can be repeated.
      ASSERT_EQ(gcry_pk_sign(&sig, data, rawKey), 0u);
      std::vector<std::uint8_t> signature;
      // The signer returns r and s as separate items. Appending them in this order gives the
      // 64-byte layout, R and then S, that the check expects.
      for (const char* part : {"r", "s"}) {
        // The search returns a new expression that the caller must release, apart from sig itself.
        gcry_sexp_t item = gcry_sexp_find_token(sig, part, 0);
        std::size_t length = 0;
        // This pointer leads into item and owns nothing, so the bytes have to be copied into
        // signature before item is released.
        const char* bytes = gcry_sexp_nth_data(item, 1, &length);
        // Both parts must be exactly 32 bytes. A shorter r would pull S forward from byte 32, and
        // the joined signature would be misread.
        ASSERT_EQ(length, 32u);
        signature.insert(signature.end(), bytes, bytes + length);
        gcry_sexp_release(item);
      }
      gcry_sexp_release(sig);
      gcry_sexp_release(data);
      // The message stops here: the check below receives this digest alone, computed by Digest and
      // not by the signer, so the two sides share only the key pair, the context and the
      // signature.
      const std::vector<std::uint8_t> prehash = digestOf(DigestKind::SHA512, message);
      const std::span<const std::uint8_t, kSHA512Size> ph(prehash.data(), kSHA512Size);
      EXPECT_TRUE(VerifyEd25519ph(asKey(key), ph, bytesOf(context), signature))
          << size << " " << context;
      // Index 60 lies in S, at its byte 28. Trying it for each size and context shows that the
      // acceptance above depends on the signature in each combination.
      EXPECT_FALSE(VerifyEd25519ph(asKey(key), ph, bytesOf(context), flipped(signature, 60)))
          << size << " " << context;
    }
  }
  // One key signs all 15 cases, so it can be released only after both loops.
  gcry_sexp_release(rawKey);
}

// The message is hex and is hashed with kind before the check sees it. The point is 0x04, X and Y
// in 65 bytes, and r and s are big-endian. The valid field holds the expected verdict, since this
// table mixes good and bad signatures.
struct ecdsaVector {
  DigestKind kind;
  std::string_view message;
  std::string_view point;
  std::string_view r;
  std::string_view s;
  bool valid;
};

// NIST CAVP's SigVer vectors for P-256 with SHA-256 and with SHA-512 (cut to 256 bits); the
// invalid ones have a changed message, key, r or s.
const ecdsaVector kECDSAVectors[] = {
    {DigestKind::SHA256,
     "e4796db5f785f207aa30d311693b3702821dff1168fd2e04c0836825aefd850d9aa60326d88cde1a23c7745351392"
     "ca2288d632c264f197d05cd424a30336c19fd09bb229654f0222fcb881a4b35c290a093ac159ce13409111ff03584"
     "11133c24f5b8e2090d6db6558afc36f06ca1f6ef779785adba68db27a409859fc4c4a0",
     "0487f8f2b218f49845f6f10eec3877136269f5c1a54736dbdf69f89940cad41555e15f369036f49842fac7a86c8a2"
     "b0557609776814448b8f5e84aa9f4395205e9",
     "d19ff48b324915576416097d2544f7cbdf8768b1454ad20e0baac50e211f23b0",
     "a3e81e59311cdfff2d4784949f7a2cb50ba6c3a91fa54710568e61aca3e847c6", false},
    {DigestKind::SHA256,
     "069a6e6b93dfee6df6ef6997cd80dd2182c36653cef10c655d524585655462d683877f95ecc6d6c81623d8fac4e90"
     "0ed0019964094e7de91f1481989ae1873004565789cbf5dc56c62aedc63f62f3b894c9c6f7788c8ecaadc9bd0e81a"
     "d91b2b3569ea12260e93924fdddd3972af5273198f5efda0746219475017557616170e",
     "045cf02a00d205bdfee2016f7421807fc38ae69e6b7ccd064ee689fc1a94a9f7d2ec530ce3cc5c9d1af463f264d68"
     "5afe2b4db4b5828d7e61b748930f3ce622a85",
     "dc23d130c6117fb5751201455e99f36f59aba1a6a21cf2d0e7481a97451d6693",
     "d6ce7708c18dbf35d4f8aa7240922dc6823f2e7058cbc1484fcad1599db5018c", false},
    {DigestKind::SHA256,
     "df04a346cf4d0e331a6db78cca2d456d31b0a000aa51441defdb97bbeb20b94d8d746429a393ba88840d661615e07"
     "def615a342abedfa4ce912e562af714959896858af817317a840dcff85a057bb91a3c2bf90105500362754a6dd321"
     "cdd86128cfc5f04667b57aa78c112411e42da304f1012d48cd6a7052d7de44ebcc01de",
     "042ddfd145767883ffbb0ac003ab4a44346d08fa2570b3120dcce94562422244cb5f70c7d11ac2b7a435ccfbbae02"
     "c3df1ea6b532cc0e9db74f93fffca7c6f9a64",
     "9913111cff6f20c5bf453a99cd2c2019a4e749a49724a08774d14e4c113edda8",
     "9467cd4cd21ecb56b0cab0a9a453b43386845459127a952421f5c6382866c5cc", false},
    {DigestKind::SHA256,
     "e1130af6a38ccb412a9c8d13e15dbfc9e69a16385af3c3f1e5da954fd5e7c45fd75e2b8c36699228e92840c0562fb"
     "f3772f07e17f1add56588dd45f7450e1217ad239922dd9c32695dc71ff2424ca0dec1321aa47064a044b7fe3c2b97"
     "d03ce470a592304c5ef21eed9f93da56bb232d1eeb0035f9bf0dfafdcc4606272b20a3",
     "04e424dc61d4bb3cb7ef4344a7f8957a0c5134e16f7a67c074f82e6e12f49abf3c970eed7aa2bc48651545949de1d"
     "ddaf0127e5965ac85d1243d6f60e7dfaee927",
     "bf96b99aa49c705c910be33142017c642ff540c76349b9dab72f981fd9347f4f",
     "17c55095819089c2e03b9cd415abdf12444e323075d98f31920b9e0f57ec871c", true},
    {DigestKind::SHA256,
     "73c5f6a67456ae48209b5f85d1e7de7758bf235300c6ae2bdceb1dcb27a7730fb68c950b7fcada0ecc4661d357823"
     "0f225a875e69aaa17f1e71c6be5c831f22663bac63d0c7a9635edb0043ff8c6f26470f02a7bc56556f1437f06dfa2"
     "7b487a6c4290d8bad38d4879b334e341ba092dde4e4ae694a9c09302e2dbf443581c08",
     "04e0fc6a6f50e1c57475673ee54e3a57f9a49f3328e743bf52f335e3eeaa3d28647f59d689c91e463607d9194d99f"
     "af316e25432870816dde63f5d4b373f12f22a",
     "1d75830cd36f4c9aa181b2c4221e87f176b7f05b7c87824e82e396c88315c407",
     "cb2acb01dac96efc53a32d4a0d85d0c2e48955214783ecf50a4f0414a319c05a", true},
    {DigestKind::SHA256,
     "666036d9b4a2426ed6585a4e0fd931a8761451d29ab04bd7dc6d0c5b9e38e6c2b263ff6cb837bd04399de3d757c6c"
     "7005f6d7a987063cf6d7e8cb38a4bf0d74a282572bd01d0f41e3fd066e3021575f0fa04f27b700d5b7ddddf509659"
     "93c3f9c7118ed78888da7cb221849b3260592b8e632d7c51e935a0ceae15207bedd548",
     "04a849bef575cac3c6920fbce675c3b787136209f855de19ffe2e8d29b31a5ad86bf5fe4f7858f9b805bd8dcc05ad"
     "5e7fb889de2f822f3d8b41694e6c55c16b471",
     "25acc3aa9d9e84c7abf08f73fa4195acc506491d6fc37cb9074528a7db87b9d6",
     "9b21d5b5259ed3f2ef07dfec6cc90d3a37855d1ce122a85ba6a333f307d31537", false},
    {DigestKind::SHA256,
     "7e80436bce57339ce8da1b5660149a20240b146d108deef3ec5da4ae256f8f894edcbbc57b34ce37089c0daa17f0c"
     "46cd82b5a1599314fd79d2fd2f446bd5a25b8e32fcf05b76d644573a6df4ad1dfea707b479d97237a346f1ec632ea"
     "5660efb57e8717a8628d7f82af50a4e84b11f21bdff6839196a880ae20b2a0918d58cd",
     "043dfb6f40f2471b29b77fdccba72d37c21bba019efa40c1c8f91ec405d7dcc5dff22f953f1e395a52ead7f3ae3fc"
     "47451b438117b1e04d613bc8555b7d6e6d1bb",
     "548886278e5ec26bed811dbb72db1e154b6f17be70deb1b210107decb1ec2a5a",
     "e93bfebd2f14f3d827ca32b464be6e69187f5edbd52def4f96599c37d58eee75", false},
    {DigestKind::SHA256,
     "1669bfb657fdc62c3ddd63269787fc1c969f1850fb04c933dda063ef74a56ce13e3a649700820f0061efabf849a85"
     "d474326c8a541d99830eea8131eaea584f22d88c353965dabcdc4bf6b55949fd529507dfb803ab6b480cd73ca0ba0"
     "0ca19c438849e2cea262a1c57d8f81cd257fb58e19dec7904da97d8386e87b84948169",
     "0469b7667056e1e11d6caf6e45643f8b21e7a4bebda463c7fdbc13bc98efbd0214d3f9b12eb46c7c6fda0da3fc85b"
     "c1fd831557f9abc902a3be3cb3e8be7d1aa2f",
     "288f7a1cd391842cce21f00e6f15471c04dc182fe4b14d92dc18910879799790",
     "247b3c4e89a3bcadfea73c7bfd361def43715fa382b8c3edf4ae15d6e55e9979", false},
    {DigestKind::SHA256,
     "3fe60dd9ad6caccf5a6f583b3ae65953563446c4510b70da115ffaa0ba04c076115c7043ab8733403cd69c7d14c21"
     "2c655c07b43a7c71b9a4cffe22c2684788ec6870dc2013f269172c822256f9e7cc674791bf2d8486c0f5684283e16"
     "49576efc982ede17c7b74b214754d70402fb4bb45ad086cf2cf76b3d63f7fce39ac970",
     "04bf02cbcf6d8cc26e91766d8af0b164fc5968535e84c158eb3bc4e2d79c3cc682069ba6cb06b49d60812066afa16"
     "ecf7b51352f2c03bd93ec220822b1f3dfba03",
     "f5acb06c59c2b4927fb852faa07faf4b1852bbb5d06840935e849c4d293d1bad",
     "049dab79c89cc02f1484c437f523e080a75f134917fda752f2d5ca397addfe5d", false},
    {DigestKind::SHA256,
     "983a71b9994d95e876d84d28946a041f8f0a3f544cfcc055496580f1dfd4e312a2ad418fe69dbc61db230cc0c0ed9"
     "7e360abab7d6ff4b81ee970a7e97466acfd9644f828ffec538abc383d0e92326d1c88c55e1f46a668a039beaa1be6"
     "31a89129938c00a81a3ae46d4aecbf9707f764dbaccea3ef7665e4c4307fa0b0a3075c",
     "04224a4d65b958f6d6afb2904863efd2a734b31798884801fcab5a590f4d6da9de178d51fddada62806f097aa615d"
     "33b8f2404e6b1479f5fd4859d595734d6d2b9",
     "87b93ee2fecfda54deb8dff8e426f3c72c8864991f8ec2b3205bb3b416de93d2",
     "4044a24df85be0cc76f21a4430b75b8e77b932a87f51e4eccbc45c263ebf8f66", false},
    {DigestKind::SHA256,
     "4a8c071ac4fd0d52faa407b0fe5dab759f7394a5832127f2a3498f34aac287339e043b4ffa79528faf199dc917f7b"
     "066ad65505dab0e11e6948515052ce20cfdb892ffb8aa9bf3f1aa5be30a5bbe85823bddf70b39fd7ebd4a93a2f754"
     "72c1d4f606247a9821f1a8c45a6cb80545de2e0c6c0174e2392088c754e9c8443eb5af",
     "0443691c7795a57ead8c5c68536fe934538d46f12889680a9cb6d055a066228369f8790110b3c3b281aa1eae037d4"
     "f1234aff587d903d93ba3af225c27ddc9ccac",
     "8acd62e8c262fa50dd9840480969f4ef70f218ebf8ef9584f199031132c6b1ce",
     "cfca7ed3d4347fb2a29e526b43c348ae1ce6c60d44f3191b6d8ea3a2d9c92154", false},
    {DigestKind::SHA256,
     "0a3a12c3084c865daf1d302c78215d39bfe0b8bf28272b3c0b74beb4b7409db0718239de700785581514321c6440a"
     "4bbaea4c76fa47401e151e68cb6c29017f0bce4631290af5ea5e2bf3ed742ae110b04ade83a5dbd7358f29a85938e"
     "23d87ac8233072b79c94670ff0959f9c7f4517862ff829452096c78f5f2e9a7e4e9216",
     "049157dbfcf8cf385f5bb1568ad5c6e2a8652ba6dfc63bc1753edf5268cb7eb596972570f4313d47fc96f7c02d559"
     "4d77d46f91e949808825b3d31f029e8296405",
     "dfaea6f297fa320b707866125c2a7d5d515b51a503bee817de9faa343cc48eeb",
     "8f780ad713f9c3e5a4f7fa4c519833dfefc6a7432389b1e4af463961f09764f2", false},
    {DigestKind::SHA256,
     "785d07a3c54f63dca11f5d1a5f496ee2c2f9288e55007e666c78b007d95cc28581dce51f490b30fa73dc9e2d45d07"
     "5d7e3a95fb8a9e1465ad191904124160b7c60fa720ef4ef1c5d2998f40570ae2a870ef3e894c2bc617d8a1dc85c3c"
     "55774928c38789b4e661349d3f84d2441a3b856a76949b9f1f80bc161648a1cad5588e",
     "04072b10c081a4c1713a294f248aef850e297991aca47fa96a7470abe3b8acfdda9581145cca04a0fb94cedce752c"
     "8f0370861916d2a94e7c647c5373ce6a4c8f5",
     "09f5483eccec80f9d104815a1be9cc1a8e5b12b6eb482a65c6907b7480cf4f19",
     "a4f90e560c5e4eb8696cb276e5165b6a9d486345dedfb094a76e8442d026378d", false},
    {DigestKind::SHA256,
     "76f987ec5448dd72219bd30bf6b66b0775c80b394851a43ff1f537f140a6e7229ef8cd72ad58b1d2d20298539d634"
     "7dd5598812bc65323aceaf05228f738b5ad3e8d9fe4100fd767c2f098c77cb99c2992843ba3eed91d32444f3b6db6"
     "cd212dd4e5609548f4bb62812a920f6e2bf1581be1ebeebdd06ec4e971862cc42055ca",
     "0409308ea5bfad6e5adf408634b3d5ce9240d35442f7fe116452aaec0d25be8c24f40c93e023ef494b1c3079b2d10"
     "ef67f3170740495ce2cc57f8ee4b0618b8ee5",
     "5cc8aa7c35743ec0c23dde88dabd5e4fcd0192d2116f6926fef788cddb754e73",
     "9c9c045ebaa1b828c32f82ace0d18daebf5e156eb7cbfdc1eff4399a8a900ae7", false},
    {DigestKind::SHA256,
     "60cd64b2cd2be6c33859b94875120361a24085f3765cb8b2bf11e026fa9d8855dbe435acf7882e84f3c7857f96e2b"
     "aab4d9afe4588e4a82e17a78827bfdb5ddbd1c211fbc2e6d884cddd7cb9d90d5bf4a7311b83f352508033812c776a"
     "0e00c003c7e0d628e50736c7512df0acfa9f2320bd102229f46495ae6d0857cc452a84",
     "042d98ea01f754d34bbc3003df5050200abf445ec728556d7ed7d5c54c55552b6d9b52672742d637a32add056dfd6"
     "d8792f2a33c2e69dafabea09b960bc61e230a",
     "06108e525f845d0155bf60193222b3219c98e3d49424c2fb2a0987f825c17959",
     "62b5cdd591e5b507e560167ba8f6f7cda74673eb315680cb89ccbc4eec477dce", true},
    {DigestKind::SHA512,
     "273b063224ab48a1bf6c7efc93429d1f89de48fc4a4fa3ffe7a49ebba1a58ff5d208a9e4bff27b418252526243ba0"
     "42d1605b6df3c2ec916ceef027853a41137f7bfb6fc63844de95f58e82b9ad2565f1367d2c69bd29100f6db21a8ab"
     "7ab58affd1661add0322bd915721378df9fa233ef0b7e0a0a85be31689e21891ec8977",
     "04484e31e69ef70bb8527853c22c6b6b4cd2a51311dde66c7b63f097dbb6ab27bfe1ff8177f4061d4fbbacbbc7051"
     "9f0fc8c8b6053d72af0fe4f048d615004f74e",
     "91a303d8fe3ab4176070f6406267f6b79bfe5eb5f62ae6aeb374d90667858518",
     "e152119cefa26826ea07ec40a428869132d70812c5578c5a260e48d6800e046a", false},
    {DigestKind::SHA512,
     "d64ea1a768b0de29ab018ae93baa645d078c70a2f7aa4acd4ae7526538ebd5f697a11927cfd0ddc9187c095f14ad3"
     "0544cb63ede9353af8b23c18ce22843881fe2d7bde748fc69085921677858d87d2dc3e244f6c7e2c2b2bd791f450d"
     "fdd4ff0ddd35ab2ada4f1b90ab16ef2bf63b3fbe88ce8a5d5bb85430740d3744849c13",
     "048b75fc0129c9a78f8395c63ae9694b05cd6950665cf5da7d66118de451422624b394171981d4896d6e1b4ef2336"
     "d9befe7d27e1eb87f1c14b8ddda622af379dc",
     "17e298e67ad2af76f6892fdcead00a88256573868f79dc74431b55103058f0b0",
     "881328cd91e43d30133f6e471e0b9b04353b17893fb7614fd7333d812a3df6b4", false},
    {DigestKind::SHA512,
     "1db85445c9d8d1478a97dd9d6ffbf11ebcd2114d2ed4e8b6811171d947e7d4daedea35af6177debe2ef6d93f94ff9"
     "d770b45d458e91deb4eef59856425d7b00291aff9b6c9fa02375ec1a06f71f7548721790023301cf6ac7fee1d4512"
     "28106ef4472681e652c8cd59b15d6d16f1e13440d888e265817cb4a654f7246e0980df",
     "0476e51086e078b2b116fd1e9c6fa3d53f675ae40252fb9f0cc62817bd9ce8831dca7e609a0b1d14b7c9249b53da0"
     "b2050450e2a25cb6c8f81c5311974a7efb576",
     "23b653faaa7d4552388771931803ce939dd5ee62d3fa72b019be1b2272c85592",
     "a03c6f5c54a10861d6b8922821708e9306fd6d5d10d566845a106539cbf4fadd", false},
    {DigestKind::SHA512,
     "918d9f420e927b3e0a55d276b8b40d8a2c5df748727ff72a438c7e6593f542274050dce727980d3ef90c8aa5c13d5"
     "3f1e8d631ebb650dee11b94902bbd7c92b8186af9039c56c43f3110697792c8cd1614166f06d09cdb58dab168cc36"
     "80a8473b1a623bf85dba855eace579d9410d2c4ca5ede6dc1e3db81e233c34ae922f49",
     "04bc7c8e09bd093468f706740a4130c544374fdc924a535ef02e9d3be6c6d3bbfaaf3f813ae6646f5b6dbfb0f261f"
     "d42537705c800bb1647386343428a9f2e10fc",
     "6bd7ce95af25abfbf14aef4b17392f1da877ab562eca38d785fe39682e9c9324",
     "6688bea20c87bab34d420642da9bdd4c69456bdec50835887367bb4fb7cd8650", false},
    {DigestKind::SHA512,
     "6e2932153301a4eef680e6428929adae988c108d668a31ff55d0489947d75ff81a46bf89e84d6401f023be6e87688"
     "fbcd784d785ca846735524acb52d00452c84040a479e7cc330936441d93bbe722a9432a6e1db112b5c9403b10272c"
     "b1347fd619d463f7a9d223ad76fde06d8a6883500fb843235abff98e241bdfb5538c3e",
     "049cb0cf69303dafc761d4e4687b4ecf039e6d34ab964af80810d8d558a4a8d6f72d51233a1788920a86ee08a1962"
     "c79efa317fb7879e297dad2146db995fa1c78",
     "4b9f91e4285287261a1d1c923cf619cd52c175cfe7f1be60a5258c610348ba3d",
     "28c45f901d71c41b298638ec0d6a85d7fcb0c33bbfec5a9c810846b639289a84", true},
    {DigestKind::SHA512,
     "2f48ec387f181035b350772e27f478ae6ec7487923692fae217e0f8636acd062a6ac39f7435f27a0ebcfd8187a91e"
     "f00fb68d106b8da4a1dedc5a40a4fae709e92b00fcc218de76417d75185e59dff76ec1543fb429d87c2ca8134ff5a"
     "e9b45456cad93fc67223c68293231395287dc0b756355660721a1f5df83bf5bcb8456e",
     "04e31096c2d512fbf84f81e9bdb16f33121702897605b43a3db546f8fb695b5f6f6fbec6a04a8c59d61c900a851d8"
     "bf8522187d3ec2637b10fa8f377689e086bba",
     "1b244c21c08c0c0a10477fb7a21382d405b95c755088292859ca0e71bab68361",
     "852f4cbfd346e90f404e1dd5c4b2c1debca3ea1abefe8400685d703aea6c5c7f", false},
};

// Compares the verdict with valid in both directions, so accepting a bad row fails just as
// refusing a good one does.
TEST(ECDSAP256, NISTSignatureVerificationVectors) {
  for (const ecdsaVector& v : kECDSAVectors) {
    const std::vector<std::uint8_t> point = hex(v.point);
    // For the SHA-512 rows this is 64 bytes, longer than the curve's order. It is passed uncut, so
    // these rows also test that the check uses only the leftmost 32.
    const std::vector<std::uint8_t> hash = digestOf(v.kind, hex(v.message));
    // The view borrows from point and takes its length on trust, so each row of the table must
    // decode to 65 bytes.
    const std::span<const std::uint8_t, kP256PointSize> q(point.data(), kP256PointSize);
    // Rows have no name, so r is printed to tell which one failed.
    EXPECT_EQ(VerifyECDSAP256(q, hash, hex(v.r), hex(v.s)).has_value(), v.valid) << v.r;
  }
}

// Starts from one signature that verifies and replaces a single argument per case, so that the
// replaced value is the sole reason for each refusal.
TEST(ECDSAP256, OutOfRangeAndTamperedPartsAreRefused) {
  // Index 3 is the first valid row of the table. If rows are added or moved ahead of it, the
  // assertion on the next line stops the test before an invalid row can make the refusals
  // meaningless.
  const ecdsaVector& good = kECDSAVectors[3];
  ASSERT_TRUE(good.valid);
  const std::vector<std::uint8_t> point = hex(good.point);
  const std::span<const std::uint8_t, kP256PointSize> q(point.data(), kP256PointSize);
  const std::vector<std::uint8_t> hash = digestOf(good.kind, hex(good.message));
  const std::vector<std::uint8_t> r = hex(good.r);
  const std::vector<std::uint8_t> s = hex(good.s);
  // Asserted and not merely expected: if the unchanged signature failed, all the refusals below
  // would pass for the wrong reason.
  ASSERT_TRUE(VerifyECDSAP256(q, hash, r, s));
  // ECDSA allows r and s from 1 to n - 1, where n is the order of the curve's group. Zero is the
  // first value below that range and n itself the first above it.
  const std::vector<std::uint8_t> zero(32, 0);
  // Written big-endian, as r and s are, unlike the little-endian Ed25519 order earlier in this
  // file.
  const std::vector<std::uint8_t> order =
      hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  // Both bounds are tried for r and for s, since testing the range of one says nothing of the
  // other. Taken modulo n, the order is zero too, so it must be refused before any reduction.
  EXPECT_FALSE(VerifyECDSAP256(q, hash, zero, s));
  EXPECT_FALSE(VerifyECDSAP256(q, hash, r, zero));
  EXPECT_FALSE(VerifyECDSAP256(q, hash, order, s));
  EXPECT_FALSE(VerifyECDSAP256(q, hash, r, order));
  // Index 31 is the last byte of this SHA-256 hash and still within the leftmost 256 bits. In a
  // longer hash, a flip past that index would change nothing.
  EXPECT_FALSE(VerifyECDSAP256(q, flipped(hash, 31), r, s));
  // Index 64 is the last byte of Y, which goes from 0x27 to 0x26. For a given X only Y and p - Y
  // lie on the curve, and the new value is neither, so the point itself has to be refused.
  const std::vector<std::uint8_t> offCurve = flipped(point, 64);
  EXPECT_FALSE(VerifyECDSAP256(
      std::span<const std::uint8_t, kP256PointSize>(offCurve.data(), kP256PointSize), hash, r, s));
}

}  // namespace
}  // namespace fenro::internal::signatures
