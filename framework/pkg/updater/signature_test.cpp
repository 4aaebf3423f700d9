/*
 * Runs the signature code from its parsing up to the registered verifiers, with good input,
 * altered input and keys of the wrong kind. Most tests are tables of cases whose names appear in
 * the failure output. The signatures come from signing helpers, so each verifier is first shown to
 * accept a genuine one before altered copies are tried. Error texts are compared as well as
 * outcomes, because a refusal for the wrong reason would otherwise pass unnoticed.
 */
#include "framework/pkg/updater/signature.hpp"

#include <gtest/gtest.h>

#include "framework/pkg/updater/updater_download_testing.hpp"

namespace fenro::updater {
namespace {

using namespace fenro::updater::testing;
using internal::signatures::DigestKind;

TEST(SplitECDSASig, RawAndDERFormsAndTheirFaults) {
  const bytes raw = concat(bytes(32, 0x11), bytes(32, 0x22));
  struct splitCase {
    std::string_view name;
    bytes signature;
    std::string_view r;  // empty: an error holding `error`
    std::string_view s;
    std::string_view error;
  };
  // In the DER case, 30 08 opens a sequence of 8 bytes: 02 03 00ff01 is r, whose leading zero is
  // dropped to give ff01, and 02 01 7f is s. The cut case still announces 8 bytes but has 5. In
  // the negative case the content 80 has its top bit set without a zero before it. The 63 bytes of
  // 0x02 are one short of the raw form, so they are read as DER and fail on the tag.
  const splitCase cases[] = {
      {"raw", raw, "1111111111111111111111111111111111111111111111111111111111111111",
       "2222222222222222222222222222222222222222222222222222222222222222", ""},
      {"DER", hex("3008020300ff0102017f"), "ff01", "7f", ""},
      {"DER with a byte after it", hex("3008020300ff0102017f00"), "", "",
       "updater: ecdsa signature has trailing data"},
      {"DER cut short", hex("3008020300ff01"), "", "",
       "updater: ecdsa signature format unrecognised: der: length exceeds data"},
      {"one integer", hex("3003020101"), "", "", "updater: ecdsa signature missing r/s"},
      {"no integer", hex("3000"), "", "", "updater: ecdsa signature missing r/s"},
      {"three integers", hex("3009020101020102020103"), "", "",
       "updater: ecdsa signature format unrecognised: der: trailing data"},
      {"negative r", hex("3006020180020101"), "", "",
       "updater: ecdsa signature format unrecognised: der: negative integer"},
      {"not a sequence", bytes(63, 0x02), "", "", "updater: ecdsa signature format unrecognised"},
      {"empty", {}, "", "", "updater: ecdsa signature format unrecognised"},
  };
  for (const splitCase& c : cases) {
    // The result holds views into c.signature, which lives in the table for the whole loop.
    const Result<ecdsaSignature> got = splitECDSASig(c.signature);
    if (c.r.empty()) {
      ASSERT_FALSE(got) << c.name;
      // Just the beginning is compared, so a case may leave out the detail that the DER reader
      // adds after the prefix.
      EXPECT_EQ(got.error().Text().substr(0, c.error.size()), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
    EXPECT_EQ(bytes(got->r.begin(), got->r.end()), hex(c.r)) << c.name;
    EXPECT_EQ(bytes(got->s.begin(), got->s.end()), hex(c.s)) << c.name;
  }
}

TEST(VerifierFor, KnowsTheThreeAlgorithmsAndNoOther) {
  for (std::string_view name : {"ed25519", "ed25519ph", "ecdsa-p256"}) {
    const Result<const verifier*> got = verifierFor(name);
    ASSERT_TRUE(got) << name;
    EXPECT_NE(*got, nullptr) << name;
  }
  // An empty name is no error: the call succeeds and holds a null pointer.
  const Result<const verifier*> none = verifierFor("");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);
  // "ED25519" is here because the lookup is case-sensitive.
  for (std::string_view name : {"rsa", "ED25519", "ecdsa-p384"}) {
    const Result<const verifier*> got = verifierFor(name);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().Text(),
              "updater: unsupported signature algorithm \"" + std::string(name) + "\"");
  }
}

// The first star takes the pointer out of the Result and the second the verifier out of the
// pointer. Neither is tested, so the name must be one of the registered three.
const verifier& registered(std::string_view name) {
  return **verifierFor(name);
}

// The other fields stay empty where they can: the verifiers read nothing but Signature, and the
// algorithm is chosen by the lookup before verify is called.
Verification signedWith(std::string_view algorithm, bytes signature) {
  return Verification{"", {}, std::string(algorithm), std::move(signature)};
}

TEST(Verifiers, AcceptTheirSignaturesWithEveryKeyFormAndRefuseTampering) {
  const bytes artifact = bytesOf("the artifact's bytes");
  const bytes sha256 = digestOf(DigestKind::SHA256, artifact);
  const bytes sha512 = digestOf(DigestKind::SHA512, artifact);
  const bytes edDER = ed25519SPKI(kEd25519Public);
  const bytes ecDER = p256SPKI(kP256Point);
  // Signed once and reused, so the raw and DER cases carry the same r and s and differ in encoding
  // alone.
  const bytes p256Raw = signP256(sha256);
  // The raw form is recognised by this length; any other would send the "raw signature" case down
  // the DER path.
  ASSERT_EQ(p256Raw.size(), 64u);

  struct verifyCase {
    std::string_view name;
    std::string_view algorithm;
    bytes digest;
    bytes signature;
    bytes key;
  };
  // Pure Ed25519 takes the digest as an ordinary message, so both digest lengths work. For
  // ed25519ph the signing helper is given the artifact itself while verify gets its SHA-512
  // digest: the two agree because the pre-hash is that digest.
  const verifyCase good[] = {
      {"ed25519, raw key", "ed25519", sha256, signEd25519(sha256), kEd25519Public},
      {"ed25519, DER key", "ed25519", sha256, signEd25519(sha256), edDER},
      {"ed25519, PEM key", "ed25519", sha256, signEd25519(sha256),
       bytesOf(pem("PUBLIC KEY", edDER))},
      {"ed25519 over a SHA-512 digest", "ed25519", sha512, signEd25519(sha512), kEd25519Public},
      {"ed25519ph, raw key", "ed25519ph", sha512, signEd25519ph(artifact), kEd25519Public},
      {"ed25519ph, PEM key", "ed25519ph", sha512, signEd25519ph(artifact),
       bytesOf(pem("PUBLIC KEY", edDER))},
      {"ecdsa-p256, raw signature", "ecdsa-p256", sha256, p256Raw, ecDER},
      {"ecdsa-p256, DER signature", "ecdsa-p256", sha256, derSignature(p256Raw), ecDER},
      {"ecdsa-p256, PEM key", "ecdsa-p256", sha256, p256Raw, bytesOf(pem("PUBLIC KEY", ecDER))},
  };
  for (const verifyCase& c : good) {
    const verifier& v = registered(c.algorithm);
    const Result<> ok = v.verify(c.digest, signedWith(c.algorithm, c.signature), c.key);
    EXPECT_TRUE(ok) << c.name << ": " << (ok ? "" : ok.error().Text());
    // Digest and signature are altered one at a time with the rest left genuine, so neither
    // refusal can hide a missing check on the other.
    EXPECT_FALSE(v.verify(flipped(c.digest, 0), signedWith(c.algorithm, c.signature), c.key))
        << c.name;
    EXPECT_FALSE(v.verify(c.digest, signedWith(c.algorithm, flipped(c.signature, 10)), c.key))
        << c.name;
  }
}

// Every small-order key verifies signatures made without a secret, and libgcrypt aborts the
// process on some of them and on keys with a short coordinate: all are refused before it sees
// them, in each of the key's forms.
TEST(Verifiers, RefuseKeysOfSmallOrderAndKeysTheLibraryCannotTake) {
  // One digest serves both algorithms: ed25519ph demands 64 bytes and ed25519 takes any length.
  const bytes sha512 = digestOf(DigestKind::SHA512, bytesOf("x"));
  const std::string smallOrder = "updater: ed25519 public key is a point of small order";
  std::vector<std::pair<bytes, std::string>> keys;
  for (const bytes& key : smallOrderEd25519Keys()) keys.emplace_back(key, smallOrder);
  // Short coordinates: y = 2 (no point of the curve, which libgcrypt's decoding may take for
  // one), y = 3 and y = 2^184; and the point of x = 2, whose y is long.
  const std::string parse = "updater: ed25519 public key parse: ";
  // Pins the prefix without a reason, as the decoding of this key may or may not take it for a
  // point.
  keys.emplace_back(hex("0200000000000000000000000000000000000000000000000000000000000000"), parse);
  keys.emplace_back(hex("0300000000000000000000000000000000000000000000000000000000000000"),
                    parse + "unusable public key");
  // The 01 is byte 23 counted from 0, and the bytes are little-endian, hence 2^(23 * 8) = 2^184.
  keys.emplace_back(hex("0000000000000000000000000000000000000000000000010000000000000000"),
                    parse + "unusable public key");
  keys.emplace_back(hex("3126711e11ef574692935381d2cd2bbab5dd113c4010f91fd7c4dd7b12bf431a"),
                    parse + "unusable public key");
  for (const auto& [key, refusal] : keys) {
    // The raw form is recognised by its 32 bytes, while the other two go through the PKIX parser,
    // in checkPublicKey as well. A refusal built into one of these paths alone would fail here.
    for (const bytes& form :
         {key, ed25519SPKI(key), bytesOf(pem("PUBLIC KEY", ed25519SPKI(key)))}) {
      SCOPED_TRACE(::testing::PrintToString(key) + " as " + std::to_string(form.size()) + " bytes");
      const Result<ed25519PublicKey> parsed = parseEd25519Public(form);
      ASSERT_FALSE(parsed);
      EXPECT_TRUE(parsed.error().Text().starts_with(refusal)) << parsed.error().Text();
      const Result<> checked = checkPublicKey(form);
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().Text(), parsed.error().Text());
      for (const std::string_view algorithm : {"ed25519", "ed25519ph"}) {
        const Result<> verified = registered(algorithm).verify(
            sha512, signedWith(algorithm, concat(bytes(32, 0), bytes(32, 0))), form);
        ASSERT_FALSE(verified) << algorithm;
        // The whole text has to match the key parser's. A verifier that went on to the signature
        // would answer "did not verify" instead, so this shows that the key was refused first.
        EXPECT_EQ(verified.error().Text(), parsed.error().Text());
      }
    }
  }
  // Keys of other kinds, and none at all, wait for a release that names their algorithm.
  EXPECT_TRUE(checkPublicKey({}));
  EXPECT_TRUE(checkPublicKey(p256SPKI(kP256Point)));
  // The counterpart to the refusals above: a usable Ed25519 key passes the full check.
  EXPECT_TRUE(checkPublicKey(kEd25519Public));
}

// S + L satisfies the same equation as S; RFC 8032 takes only the S below L.
TEST(Verifiers, RefuseASignatureWhoseScalarIsNotBelowTheGroupOrder) {
  // The same bytes as kGroupOrder, written out again because that constant is private to its
  // source file.
  const bytes order = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  // Adds L to S, the second half of the signature, from the least significant byte up. For 0xff +
  // 0xed = 0x1ec it writes 0xec and carries 1. Nothing is lost after the last byte: S is below L,
  // so the sum is below 2L, which fits in 32 bytes.
  const auto plusOrder = [&](bytes signature) {
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
      const unsigned sum = signature[32 + i] + order[i] + carry;
      signature[32 + i] = static_cast<std::uint8_t>(sum);
      carry = sum >> 8;
    }
    return signature;
  };
  const bytes sha256 = digestOf(DigestKind::SHA256, bytesOf("x"));
  const bytes sha512 = digestOf(DigestKind::SHA512, bytesOf("x"));
  struct scalarCase {
    std::string_view algorithm;
    bytes digest;
    bytes signature;
    std::string_view error;
  };
  const scalarCase cases[] = {
      {"ed25519", sha256, signEd25519(sha256), "updater: ed25519 signature did not verify"},
      {"ed25519ph", sha512, signEd25519ph(bytesOf("x")),
       "updater: ed25519ph signature did not verify: invalid signature"},
  };
  for (const scalarCase& c : cases) {
    SCOPED_TRACE(c.algorithm);
    const verifier& v = registered(c.algorithm);
    // The untouched signature must pass first, so that the refusals below are owed to S alone.
    ASSERT_TRUE(v.verify(c.digest, signedWith(c.algorithm, c.signature), kEd25519Public));
    const Result<> raised =
        v.verify(c.digest, signedWith(c.algorithm, plusOrder(c.signature)), kEd25519Public);
    ASSERT_FALSE(raised);
    EXPECT_EQ(raised.error().Text(), c.error);
    // S = L exactly, and the largest S that fits.
    bytes atOrder = c.signature;
    // No byte differs from L, so the comparison runs through all 32 and ends as not below. A test
    // of "at most L" would let this one through.
    std::copy(order.begin(), order.end(), atOrder.begin() + 32);
    EXPECT_FALSE(v.verify(c.digest, signedWith(c.algorithm, atOrder), kEd25519Public));
    bytes full = c.signature;
    // Decided on the first step, 0xff against 0x10 in the top byte.
    std::fill(full.begin() + 32, full.end(), 0xff);
    EXPECT_FALSE(v.verify(c.digest, signedWith(c.algorithm, full), kEd25519Public));
  }
}

TEST(Verifiers, NameWhatIsWrongWithTheKeyOrTheSignature) {
  const bytes sha256 = digestOf(DigestKind::SHA256, bytesOf("x"));
  const bytes sha512 = digestOf(DigestKind::SHA512, bytesOf("x"));
  const bytes ecDER = p256SPKI(kP256Point);
  const bytes edDER = ed25519SPKI(kEd25519Public);
  // The point is filler, 0x04 and 96 bytes of 0x11. The key still parses, and is refused for its
  // curve before the point is used.
  const bytes p384DER = concat(hex("3076301006072a8648ce3d020106052b81040022036200"),
                               concat(bytes{0x04}, bytes(96, 0x11)));
  const bytes p256Raw = signP256(sha256);
  // A tiny modulus of 16 bytes after its leading zero: enough for the parser to call it an RSA
  // key, which is all these cases need.
  const bytes rsaDER =
      hex("302a300d06092a864886f70d0101010500031900301602110099aabbccddeeff00112233445566778802"
          "0103");
  struct failCase {
    std::string_view name;
    std::string_view algorithm;
    bytes digest;
    bytes signature;
    bytes key;
    std::string_view error;
  };
  // The garbage Ed25519 key has 33 bytes, one more than a raw key, so it is read as DER and fails
  // there. ECDSA keys have no raw form here, so even 32 bytes meant for Ed25519 are parsed as DER.
  // The wrong-kind cases carry a signature that is good for the named algorithm, which leaves the
  // key as the one fault. The tampered cases change the digest or the signature and keep a good
  // key.
  const failCase cases[] = {
      {"ECDSA key for ed25519", "ed25519", sha256, signEd25519(sha256), ecDER,
       "updater: ed25519 public key has wrong type ECDSA public key"},
      {"Ed25519 key for ecdsa-p256", "ecdsa-p256", sha256, p256Raw, edDER,
       "updater: ecdsa public key has wrong type Ed25519 public key"},
      {"RSA key for ed25519", "ed25519", sha256, signEd25519(sha256), rsaDER,
       "updater: ed25519 public key has wrong type RSA public key"},
      {"RSA key in PEM for ecdsa-p256", "ecdsa-p256", sha256, p256Raw,
       bytesOf(pem("PUBLIC KEY", rsaDER)),
       "updater: ecdsa public key has wrong type RSA public key"},
      {"P-384 key", "ecdsa-p256", sha256, p256Raw, p384DER,
       "updater: ecdsa-p256 requires P-256 key, got P-384"},
      {"garbage key for ed25519", "ed25519", sha256, signEd25519(sha256), bytes(33, 0x30),
       "updater: ed25519 public key parse: der:"},
      {"garbage key for ecdsa-p256", "ecdsa-p256", sha256, p256Raw, kEd25519Public,
       "updater: ecdsa public key parse: der:"},
      {"ed25519ph with a SHA-256 digest", "ed25519ph", sha256, signEd25519ph(bytesOf("x")),
       kEd25519Public, "updater: ed25519ph requires sha512 digest, got 32 bytes"},
      {"ed25519ph tampered", "ed25519ph", flipped(sha512, 1), signEd25519ph(bytesOf("x")),
       kEd25519Public, "updater: ed25519ph signature did not verify: invalid signature"},
      {"ed25519 tampered", "ed25519", sha256, flipped(signEd25519(sha256), 1), kEd25519Public,
       "updater: ed25519 signature did not verify"},
      {"ecdsa-p256 tampered", "ecdsa-p256", flipped(sha256, 1), p256Raw, ecDER,
       "updater: ecdsa-p256 signature did not verify"},
      {"DER signature with an extra byte", "ecdsa-p256", sha256,
       concat(derSignature(p256Raw), {0x00}), ecDER, "updater: ecdsa signature has trailing data"},
  };
  for (const failCase& c : cases) {
    const Result<> got =
        registered(c.algorithm).verify(c.digest, signedWith(c.algorithm, c.signature), c.key);
    ASSERT_FALSE(got) << c.name;
    // Entries that end in "der:" pin the stage that failed and leave the parser's own wording
    // free.
    EXPECT_EQ(got.error().Text().substr(0, c.error.size()), c.error)
        << c.name << ": " << got.error().Text();
  }
}

}  // namespace
}  // namespace fenro::updater
