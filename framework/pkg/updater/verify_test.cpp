/*
 * Checks the choice of hash and the verdict on a finished digest through tables of cases. Hashers
 * are told apart by the length of their sum, 32 bytes for SHA-256 and 64 for SHA-512. Refusals are
 * mostly compared by their full error text, so rewording a message in the code under test breaks
 * these tests.
 */
#include "framework/pkg/updater/verify.hpp"

#include <gtest/gtest.h>

#include "framework/pkg/updater/updater_download_testing.hpp"

namespace fenro::updater {
namespace {

using namespace fenro::updater::testing;
using internal::signatures::DigestKind;

TEST(DigestHasher, NamesAndTheirDigests) {
  struct hasherCase {
    std::string_view name;
    std::size_t size;  // 0: refused
  };
  // Names are matched exactly, so "SHA256" is refused although "sha256" is known, and the empty
  // name takes the default.
  const hasherCase cases[] = {{"", 32},    {"sha256", 32}, {"sha512", 64},
                              {"sha1", 0}, {"SHA256", 0},  {"md5", 0}};
  for (const hasherCase& c : cases) {
    Result<internal::signatures::Digest> got = digestHasher(c.name);
    if (c.size == 0) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Text(),
                "updater: unknown digest algorithm \"" + std::string(c.name) + "\"");
      // A refused name has no hasher whose sum could be measured.
      continue;
    }
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->Sum().size(), c.size) << c.name;
  }
}

TEST(DigestForRelease, PrehashedSignaturesTakeSHA512WhateverTheDigestSays) {
  struct releaseCase {
    std::optional<Verification> verification;
    std::size_t size;  // 0: no digest
  };
  // The last two rows name a digest other than SHA-512 and still expect 64 bytes. The "sha1" row
  // shows that the name is not looked up at all for "ed25519ph".
  const releaseCase cases[] = {
      {std::nullopt, 0},
      {Verification{"", {}, "", {}}, 32},
      {Verification{"sha512", {}, "ed25519", {}}, 64},
      {Verification{"sha256", {}, "ed25519ph", {}}, 64},
      {Verification{"sha1", {}, "ed25519ph", {}}, 64},
  };
  for (const releaseCase& c : cases) {
    Result<std::optional<internal::signatures::Digest>> got = digestForRelease(c.verification);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->has_value(), c.size != 0);
    // The outer Result was asserted above; this tests the optional inside it, which is empty for a
    // release without a Verification.
    if (*got) {
      EXPECT_EQ((*got)->Sum().size(), c.size);
    }
  }
  // The same unknown name is an error once the signature algorithm is plain "ed25519", because the
  // digest's name then decides.
  EXPECT_FALSE(digestForRelease(Verification{"sha1", {}, "ed25519", {}}));
}

TEST(RunVerification, TheStepsInTheirOrder) {
  const bytes artifact = bytesOf("release bytes");
  const bytes digest = digestOf(DigestKind::SHA256, artifact);
  // Signs the 32-byte digest rather than the artifact, because the digest is the message
  // runVerification hands to the verifier.
  const bytes signature = signEd25519(digest);
  const bytes key = ed25519SPKI(kEd25519Public);
  const bytes noKey;
  struct step {
    std::string_view name;
    std::optional<Verification> verification;
    bytes key;
    std::string_view error;  // empty: verified
  };
  // Several rows break more than one rule to pin the order of the checks. The one with a changed
  // digest and "rsa" must report the mismatch, not the algorithm. Index 31 is the last byte of a
  // SHA-256 digest and 0 the first, so a difference at either end must be noticed.
  const step cases[] = {
      {"nothing asked, nothing given", std::nullopt, noKey, ""},
      {"a key but no verification", std::nullopt, key,
       "updater: a public key is configured, so the release must carry a signature"},
      {"a key and a digest without a signature", Verification{"sha256", digest, "", {}}, key,
       "updater: a public key is configured, so the release must carry a signature"},
      {"digest only", Verification{"sha256", digest, "", {}}, noKey, ""},
      {"an empty verification", Verification{}, noKey, ""},
      {"another digest", Verification{"sha256", flipped(digest, 31), "", {}}, noKey,
       "updater: digest mismatch"},
      {"a digest of another length",
       Verification{"sha256", bytes(digest.begin(), digest.end() - 1), "", {}}, noKey,
       "updater: digest mismatch"},
      {"the digest is checked before the signature",
       Verification{"sha256", flipped(digest, 0), "rsa", signature}, key,
       "updater: digest mismatch"},
      {"a signature without its algorithm", Verification{"sha256", digest, "", signature}, key,
       "updater: signature present but signatureAlgo missing"},
      {"an unknown algorithm", Verification{"sha256", digest, "rsa", signature}, key,
       "updater: unsupported signature algorithm \"rsa\""},
      {"a signature but no key", Verification{"sha256", digest, "ed25519", signature}, noKey,
       "updater: signature requires a public key but none configured"},
      {"signed", Verification{"sha256", digest, "ed25519", signature}, key, ""},
      {"signed, no expected digest", Verification{"", {}, "ed25519", signature}, key, ""},
      {"a signature over other bytes",
       Verification{"", {}, "ed25519", signEd25519(digestOf(DigestKind::SHA256, bytesOf("x")))},
       key, "updater: ed25519 signature did not verify"},
  };
  for (const step& c : cases) {
    const Result<> got = runVerification(digest, c.verification, c.key);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a successful result.
      EXPECT_TRUE(got) << c.name << ": " << got.error().Text();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Text(), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace fenro::updater
