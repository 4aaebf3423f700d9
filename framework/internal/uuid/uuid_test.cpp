/*
 * Checks the text form of identifiers with fixed bytes, the name-based ones against a known value,
 * and the random ones by shape and by the absence of repeats.
 */
#include "framework/internal/uuid/uuid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace fenro::internal::uuid {
namespace {

// 6ba7b810-9dad-11d1-80b4-00c04fd430c8, the DNS namespace of RFC 4122.
constexpr UUID kNamespaceDNS{{0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00,
                              0xc0, 0x4f, 0xd4, 0x30, 0xc8}};

TEST(UUID, StringIsLowerCaseHexInGroups) {
  EXPECT_EQ(kNamespaceDNS.String(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(UUID{}.String(), "00000000-0000-0000-0000-000000000000");
  UUID ff;
  // Bytes of 0xFF would show a sign-extension or width fault that smaller values hide.
  ff.bytes.fill(0xFF);
  EXPECT_EQ(ff.String(), "ffffffff-ffff-ffff-ffff-ffffffffffff");
}

TEST(UUID, NewSHA1MatchesTheRfcVector) {
  EXPECT_EQ(NewSHA1(kNamespaceDNS, "www.example.com").String(),
            "2ed6657d-e927-568b-95e1-2665a8aea6a2");
  // Name-based identifiers are stable and depend on the name.
  EXPECT_EQ(NewSHA1(kNamespaceDNS, "a"), NewSHA1(kNamespaceDNS, "a"));
  EXPECT_NE(NewSHA1(kNamespaceDNS, "a"), NewSHA1(kNamespaceDNS, "b"));
  // The same name in another namespace must differ, which shows that the namespace bytes enter the
  // hash.
  EXPECT_NE(NewSHA1(kNamespaceDNS, "a"), NewSHA1(UUID{}, "a"));
}

// The values are random, so only the fixed parts can be compared: length, dashes, digits and the
// stamped bits.
TEST(UUID, NewIsARandomVersion4Identifier) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string text = New().String();
    ASSERT_EQ(text.size(), 36u) << text;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
      if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
        EXPECT_EQ(text[pos], '-') << text;
      } else {
        EXPECT_NE(std::string("0123456789abcdef").find(text[pos]), std::string::npos) << text;
      }
    }
    // Position 14 is the first digit of byte 6, the version; position 19 is the first digit of
    // byte 8, whose top bits 10 allow only 8, 9, a or b.
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace fenro::internal::uuid
