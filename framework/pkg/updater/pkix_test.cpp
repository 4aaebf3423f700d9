/*
 * Checks the key parser, the PEM search and the DER integer reader against small inputs held in
 * tables. Malformed keys are mostly made by changing one byte of a well-formed Ed25519 or P-256
 * key, so the byte positions used here depend on the exact layout that ed25519SPKI and p256SPKI
 * produce. Refusals are matched by their error text, which shows that the intended check fired and
 * not an earlier one; rewording a message in the parser breaks these tests.
 */
#include "framework/pkg/updater/pkix.hpp"

#include <gtest/gtest.h>

#include "framework/pkg/updater/der.hpp"
#include "framework/pkg/updater/updater_download_testing.hpp"

namespace fenro::updater {
namespace {

using namespace fenro::updater::testing;

TEST(PKIX, ReadsEd25519AndNISTCurveKeys) {
  const Result<publicKey> ed = parsePKIXPublicKey(ed25519SPKI(kEd25519Public));
  ASSERT_TRUE(ed) << ed.error().Text();
  const auto& edKey = std::get<ed25519PublicKey>(*ed);
  EXPECT_EQ(bytes(edKey.bytes.begin(), edKey.bytes.end()), kEd25519Public);

  const Result<publicKey> p256 = parsePKIXPublicKey(p256SPKI(kP256Point));
  ASSERT_TRUE(p256) << p256.error().Text();
  EXPECT_EQ(std::get<ecdsaPublicKey>(*p256).curve, "P-256");
  EXPECT_EQ(std::get<ecdsaPublicKey>(*p256).point, kP256Point);

  // A P-384 key is read so that its verifier can name the curve it refuses.
  const bytes p384Point = concat(bytes{0x04}, bytes(96, 0x11));
  // The lengths add up for a 97-byte point, 1 + 2 * 48: the bit string holds 0x62 = 98 bytes with
  // its unused-bits byte, and the outer sequence 18 + 100 = 118 = 0x76.
  const Result<publicKey> p384 =
      parsePKIXPublicKey(concat(hex("3076301006072a8648ce3d020106052b81040022036200"), p384Point));
  ASSERT_TRUE(p384) << p384.error().Text();
  EXPECT_EQ(std::get<ecdsaPublicKey>(*p384).curve, "P-384");
}

// Keys of kinds no verifier takes are read only so far as to be named.
TEST(PKIX, NamesTheKindOfAKeyNoVerifierTakes) {
  // Byte 8 is the last of the algorithm's identifier, so this changes the kind and leaves every
  // length right.
  bytes x25519 = ed25519SPKI(kEd25519Public);
  x25519[8] = 0x6e;  // 1.3.101.110
  const bytes rsa =
      hex("302a300d06092a864886f70d0101010500031900301602110099aabbccddeeff00112233445566778802"
          "0103");
  const std::pair<bytes, std::string_view> cases[] = {
      {x25519, "X25519 public key"},
      {rsa, "RSA public key"},
      {ed25519SPKI(kEd25519Public), "Ed25519 public key"},
      {p256SPKI(kP256Point), "ECDSA public key"},
  };
  for (const auto& [der, kind] : cases) {
    const Result<publicKey> got = parsePKIXPublicKey(der);
    ASSERT_TRUE(got) << kind << ": " << got.error().Text();
    EXPECT_EQ(keyKindName(*got), kind);
  }
}

TEST(PKIX, RefusesHostileAndMalformedKeys) {
  const bytes ed = ed25519SPKI(kEd25519Public);
  struct hostile {
    std::string_view name;
    bytes der;
    std::string_view error;
  };
  bytes lyingOuter = ed;
  // The true length is 0x2a = 42: 7 bytes of algorithm and 35 of bit string.
  lyingOuter[1] = 0x2b;  // one byte more than there is
  bytes lyingShort = ed;
  lyingShort[1] = 0x29;  // the last byte of the key falls outside
  bytes lyingInner = ed;
  lyingInner[3] = 0x7f;  // the algorithm claims more than the key holds
  bytes unusedBits = ed;
  // Byte 11 is the bit string's count of unused bits, just before the key itself.
  unusedBits[11] = 0x01;
  bytes compressed = p256SPKI(kP256Point);
  // Byte 26 is the point's leading byte. The point keeps its 65 bytes, so it is the form that is
  // refused and not the size.
  compressed[26] = 0x02;
  bytes otherCurve = p256SPKI(kP256Point);
  // Byte 22 ends the curve's identifier, while byte 12 below ends the algorithm's.
  otherCurve[22] = 0x08;  // 1.2.840.10045.3.1.8
  bytes notEC = p256SPKI(kP256Point);
  notEC[12] = 0x02;  // 1.2.840.10045.2.2
  // Where a case has to reach a later check, its enclosing lengths are adjusted to match. The
  // 31-byte key has 0x20 = 32 in its bit string and 0x29 in the outer sequence, each one less than
  // usual, so only the key size is wrong. In 30812a the length 42 would fit the short form, which
  // goes up to 127.
  const hostile cases[] = {
      {"empty", {}, "der: truncated element"},
      {"trailing byte", concat(ed, {0x00}), "der: trailing data"},
      {"outer length beyond the data", lyingOuter, "der: length exceeds data"},
      {"outer length short of the data", lyingShort, "der: trailing data"},
      {"inner length beyond the data", lyingInner, "der: length exceeds data"},
      {"indefinite length", concat(hex("3080"), bytes(ed.begin() + 2, ed.end())),
       "der: indefinite length"},
      {"long form for a short length", concat(hex("30812a"), bytes(ed.begin() + 2, ed.end())),
       "der: non-minimal length"},
      {"length of five bytes", concat(hex("30850000000001"), {0x00}), "der: length too long"},
      {"huge length", hex("3084ffffffff00"), "der: length exceeds data"},
      {"not a sequence", concat(hex("312a"), bytes(ed.begin() + 2, ed.end())), "der: tag 0x31"},
      {"Ed25519 with NULL parameters", concat(hex("302c300706032b65700500032100"), kEd25519Public),
       "der: trailing data"},
      {"Ed25519 key of 31 bytes",
       concat(hex("3029300506032b6570032000"),
              bytes(kEd25519Public.begin(), kEd25519Public.end() - 1)),
       "ed25519 key of 31 bytes"},
      {"bit string with unused bits", unusedBits, "der: bit string with unused bits"},
      {"compressed point", compressed, "elliptic curve point is not uncompressed"},
      {"short point",
       concat(hex("3058301306072a8648ce3d020106082a8648ce3d030107034100"),
              bytes(kP256Point.begin(), kP256Point.end() - 1)),
       "elliptic curve point is not uncompressed"},
      {"unknown curve", otherCurve, "unsupported elliptic curve"},
      {"other algorithm under the curve's prefix", notEC, "unknown public key algorithm"},
  };
  for (const hostile& c : cases) {
    const Result<publicKey> got = parsePKIXPublicKey(c.der);
    ASSERT_FALSE(got) << c.name;
    // A substring is enough because the parser may put context in front of the reader's message,
    // as it does for the curve.
    EXPECT_NE(got.error().Text().find(c.error), std::string::npos)
        << c.name << ": " << got.error().Text();
  }
}

TEST(PEM, TakesTheFirstWellFormedBlockOfAnyType) {
  const bytes der = ed25519SPKI(kEd25519Public);
  struct pemCase {
    std::string_view name;
    std::string text;
    bool found;
  };
  const std::string block = pem("PUBLIC KEY", der);
  // The same block with a carriage return before each line feed, which must decode to the same
  // bytes.
  std::string crlf;
  for (char c : block) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // The bodies of the mismatched END and the BEGIN inside a line are valid Base64, so those cases
  // fail on their marker lines alone. The broken block placed before a good one checks that the
  // search goes on after a decoding failure.
  const pemCase cases[] = {
      {"plain", block, true},
      {"other type, text around it", "a key:\n" + pem("SIGNING KEY", der) + "trailer\n", true},
      {"CRLF lines", crlf, true},
      {"no final line break", block.substr(0, block.size() - 1), true},
      {"after a broken block", "-----BEGIN X-----\n!!!!\n-----END X-----\n" + block, true},
      {"END of another type", "-----BEGIN A-----\nAAAA\n-----END B-----\n", false},
      {"no END", "-----BEGIN A-----\n" + internal::base64::Encode(der) + "\n", false},
      {"BEGIN inside a line", "x-----BEGIN A-----\nAAAA\n-----END A-----\n", false},
      {"bad Base64", "-----BEGIN A-----\nAA=A\n-----END A-----\n", false},
      {"no block at all", "just bytes", false},
  };
  for (const pemCase& c : cases) {
    const std::optional<bytes> got = pemBlockContent(bytesOf(c.text));
    EXPECT_EQ(got.has_value(), c.found) << c.name;
    // A failed EXPECT does not end the test, so the value is tested again before it is read.
    if (got && c.found) {
      EXPECT_EQ(*got, der) << c.name;
    }
  }
}

TEST(DER, IntegersMustBeMinimalAndNonNegative) {
  struct integerCase {
    std::string_view der;
    std::string_view magnitude;  // empty: refused
  };
  // A leading zero is allowed only where the next byte has its top bit set, and it is dropped from
  // the result: 00 80 reads as 80, but 00 7f is refused. Zero keeps its single byte. 80 and ff 80
  // are negative, and an integer without content is refused.
  const integerCase cases[] = {
      {"020100", "00"}, {"02017f", "7f"}, {"02020080", "80"}, {"0203008000", "8000"}, {"0200", ""},
      {"020180", ""},   {"0202007f", ""}, {"020200ff", "ff"}, {"0202ff80", ""},
  };
  for (const integerCase& c : cases) {
    // Kept in a variable because the span the reader returns is a view that is compared further
    // down.
    const bytes der = hex(c.der);
    derReader reader(der);
    const Result<std::span<const std::uint8_t>> got = reader.readUnsignedInteger();
    if (c.magnitude.empty()) {
      EXPECT_FALSE(got) << c.der;
    } else {
      ASSERT_TRUE(got) << c.der << ": " << got.error().Text();
      EXPECT_EQ(bytes(got->begin(), got->end()), hex(c.magnitude)) << c.der;
    }
  }
}

}  // namespace
}  // namespace fenro::updater
