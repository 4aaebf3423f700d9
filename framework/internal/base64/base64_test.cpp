/*
 * Checks Encode and Decode against known pairs in both directions, covering each remainder of the
 * length by three, and then against malformed texts.
 */
#include "framework/internal/base64/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace fenro::internal::base64 {
namespace {

// The span borrows the text, so the text must outlive it.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Base64, Vectors) {
  const struct {
    const char* plain;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(bytesOf(c.plain)), c.encoded);
    Result<std::vector<std::uint8_t>> decoded = Decode(c.encoded);
    ASSERT_TRUE(decoded) << c.encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.plain);
  }
  // These bytes split into 62, 63, 62, 63, the two digits that the plain vectors do not reach.
  const std::uint8_t high[] = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(Encode(high), "+/+/");
  // Covers bad lengths, foreign characters, misplaced padding and nonzero unused bits.
  const char* invalid[] = {"Zg",       "Zg=",  "Z===", "Zm9v\n", "Zm-v",
                           "Zg==Zg==", "Zh==", "Zm9=", "=Zg="};
  for (const char* text : invalid) EXPECT_FALSE(Decode(text)) << text;
}

}  // namespace
}  // namespace fenro::internal::base64
