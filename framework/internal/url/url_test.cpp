/*
 * Checks the address code against tables of inputs and expected outcomes. The resolution test runs
 * each reference through parseURL, resolveReference and String, so a fault in any of the three
 * shows up as a different text. The address tests call parseIPv6 and parseIPv4 directly, with
 * refused forms beside the accepted ones.
 */
#include "framework/internal/url/url.hpp"

#include <gtest/gtest.h>

namespace fenro::internal::url {
namespace {

// The examples of RFC 3986 section 5.4.
TEST(URL, ReferenceResolutionExamples) {
  // The ";p" is ordinary path text, so it disappears with the last segment when a relative path is
  // merged, but stays for "?y" and "#s".
  const Result<parsedURL> base = parseURL("http://a/b/c/d;p?q");
  ASSERT_TRUE(base);
  const struct {
    const char* reference;
    const char* target;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& c : cases) {
    const Result<parsedURL> reference = parseURL(c.reference);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a reference that parsed.
    ASSERT_TRUE(reference) << c.reference << ": " << reference.error().Text();
    EXPECT_EQ(resolveReference(*base, *reference).String(), c.target) << c.reference;
  }
}

// The table covers the limits on group count, the places where "::" and a dotted part may stand,
// and stray colons at either end.
TEST(URL, IPAddresses) {
  const struct {
    const char* text;
    bool valid;
  } v6[] = {
      {"::1", true},
      {"::", true},
      {"1::", true},
      {"1:2:3:4:5:6:7:8", true},
      {"1:2:3:4:5:6:7::", true},
      {"::ffff:1.2.3.4", true},
      {"1:2:3:4:5:6:1.2.3.4", true},
      {"FE80::AbCd", true},
      {":1", false},
      {"1:", false},
      {":::", false},
      {"1::2::3", false},
      {"1:2:3:4:5:6:7:8:9", false},
      {"1:2:3:4:5:6:7", false},
      {"1:2:3:4:5:6:7:8::", false},
      {"12345::", false},
      {"g::", false},
      {"::1.2.3", false},
      {"::1.2.3.4:5", false},
      {"", false},
  };
  for (const auto& c : v6) {
    std::uint8_t bytes[16];
    EXPECT_EQ(parseIPv6(c.text, bytes), c.valid) << c.text;
  }
  std::uint8_t bytes[16];
  ASSERT_TRUE(parseIPv6("::ffff:1.2.3.4", bytes));
  // The three written groups fill bytes 10 to 15: ff ff, then 1 2 3 4. This catches a tail placed
  // at the wrong offset or with its bytes swapped.
  EXPECT_EQ(bytes[10], 0xff);
  EXPECT_EQ(bytes[12], 1);
  EXPECT_EQ(bytes[15], 4);

  // The first part lands in the highest byte, whatever the machine's byte order.
  EXPECT_EQ(parseIPv4("127.0.0.1"), 0x7f000001u);
  EXPECT_EQ(parseIPv4("255.255.255.255"), 0xffffffffu);
  for (const char* invalid :
       {"256.0.0.1", "1.2.3", "1.2.3.4.", "01.2.3.4", "1..3.4", "1.2.3.4x", "", "1234.1.1.1"}) {
    // Tests whether the optional holds a value, not whether the address is zero.
    EXPECT_FALSE(parseIPv4(invalid)) << invalid;
  }
}

}  // namespace
}  // namespace fenro::internal::url
