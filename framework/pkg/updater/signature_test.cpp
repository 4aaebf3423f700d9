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
    const Result<ecdsaSignature> got = splitECDSASig(c.signature);
    if (c.r.empty()) {
      ASSERT_FALSE(got) << c.name;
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
  const Result<const verifier*> none = verifierFor("");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);
  for (std::string_view name : {"rsa", "ED25519", "ecdsa-p384"}) {
    const Result<const verifier*> got = verifierFor(name);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().Text(),
              "updater: unsupported signature algorithm \"" + std::string(name) + "\"");
  }
}

const verifier& registered(std::string_view name) {
  return **verifierFor(name);
}

Verification signedWith(std::string_view algorithm, bytes signature) {
  return Verification{"", {}, std::string(algorithm), std::move(signature)};
}

TEST(Verifiers, AcceptTheirSignaturesWithEveryKeyFormAndRefuseTampering) {
  const bytes artifact = bytesOf("the artifact's bytes");
  const bytes sha256 = digestOf(DigestKind::SHA256, artifact);
  const bytes sha512 = digestOf(DigestKind::SHA512, artifact);
  const bytes edDER = ed25519SPKI(kEd25519Public);
  const bytes ecDER = p256SPKI(kP256Point);
  const bytes p256Raw = signP256(sha256);
  ASSERT_EQ(p256Raw.size(), 64u);

  struct verifyCase {
    std::string_view name;
    std::string_view algorithm;
    bytes digest;
    bytes signature;
    bytes key;
  };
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
    EXPECT_FALSE(v.verify(flipped(c.digest, 0), signedWith(c.algorithm, c.signature), c.key))
        << c.name;
    EXPECT_FALSE(v.verify(c.digest, signedWith(c.algorithm, flipped(c.signature, 10)), c.key))
        << c.name;
  }
}

TEST(Verifiers, NameWhatIsWrongWithTheKeyOrTheSignature) {
  const bytes sha256 = digestOf(DigestKind::SHA256, bytesOf("x"));
  const bytes sha512 = digestOf(DigestKind::SHA512, bytesOf("x"));
  const bytes ecDER = p256SPKI(kP256Point);
  const bytes edDER = ed25519SPKI(kEd25519Public);
  const bytes p384DER = concat(hex("3076301006072a8648ce3d020106052b81040022036200"),
                               concat(bytes{0x04}, bytes(96, 0x11)));
  const bytes p256Raw = signP256(sha256);
  struct failCase {
    std::string_view name;
    std::string_view algorithm;
    bytes digest;
    bytes signature;
    bytes key;
    std::string_view error;
  };
  const failCase cases[] = {
      {"ECDSA key for ed25519", "ed25519", sha256, signEd25519(sha256), ecDER,
       "updater: ed25519 public key has wrong type ECDSA public key"},
      {"Ed25519 key for ecdsa-p256", "ecdsa-p256", sha256, p256Raw, edDER,
       "updater: ecdsa public key has wrong type Ed25519 public key"},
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
    EXPECT_EQ(got.error().Text().substr(0, c.error.size()), c.error)
        << c.name << ": " << got.error().Text();
  }
}

}  // namespace
}  // namespace fenro::updater
