/*
 * Checks the UTF-8 and UTF-16 conversions through tables of valid and malformed text, then the
 * handling of NUL characters. The same malformed sequences are run through the replacing and the
 * refusing conversion, so the two cannot drift apart. Blocks under _WIN32 repeat the main points
 * for the wchar_t functions.
 */
#include "framework/pkg/w32/utf16.hpp"

#include <gtest/gtest.h>

#include "framework/pkg/w32/system_error.hpp"

namespace fenro::w32 {
namespace {

TEST(Utf16, RoundTripsAndReplacesWhatIsNotText) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"Grüße, Ελλάδα, 日本", u"Grüße, Ελλάδα, 日本"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }

  // Tested one way only, as replacement loses the original bytes. The first literal is split
  // because "b" is a hex digit and would extend the \xFF escape.
  const std::pair<std::string, std::u16string> invalid[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},                                      // a byte that never starts a sequence
      {"\xC3", u"\uFFFD"},                                // cut short
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong slash
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const auto& [bytes, expected] : invalid) EXPECT_EQ(Utf8ToUtf16(bytes), expected);

  // A high surrogate before an ordinary letter: it is replaced and the letter is kept.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t{0xD800}, u'b'}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t{0xDC00}}), "\xEF\xBF\xBD");
}

TEST(Utf16, NulsAreStrippedForTheSystemOrRefused) {
  using namespace std::string_literals;
  // The s suffix keeps the full length; a plain literal would end at the NUL when turned into a
  // string_view.
  EXPECT_EQ(stripNulls("a\0b"s), "ab");
  EXPECT_EQ(StringToUTF16("a\0b"s), u"ab");
  EXPECT_TRUE(StringToUTF16("").empty());

  auto refused = StrictStringToUTF16("https://x\0.test"s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "invalid argument");
  EXPECT_TRUE(errs::Is(refused.error(), NewSystemError(0x80070057u)));
  EXPECT_EQ(StrictStringToUTF16("ok").value(), u"ok");
}

TEST(Utf16, ARefusingConversionTakesOnlyUtf8) {
  struct Case {
    std::string text;
    bool utf8;
  };
  const Case cases[] = {
      {"", true},
      {"Grüße \xF0\x9F\x98\x80", true},
      {"\xEF\xBF\xBD", true},  // U+FFFD itself is text
      {"a\xFF", false},
      {"\xC3", false},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
  };
  for (const auto& c : cases) {
    auto refusing = StrictStringToUTF16(c.text, InvalidUtf8::Refuse);
    auto replacing = StrictStringToUTF16(c.text);
    // The replacing mode must accept every row; only the refusing one depends on the utf8 column.
    ASSERT_TRUE(replacing) << c.text;
    EXPECT_EQ(*replacing, Utf8ToUtf16(c.text));
    if (c.utf8) {
      ASSERT_TRUE(refusing) << c.text;
      EXPECT_EQ(*refusing, *replacing);
    } else {
      ASSERT_FALSE(refusing) << c.text;
      EXPECT_TRUE(errs::Is(refusing.error(), ErrNotUtf8()));
      EXPECT_EQ(refusing.error().Text(), "text is not valid UTF-8");
    }
#ifdef _WIN32
    auto wide = StrictStringToWide(c.text, InvalidUtf8::Refuse);
    EXPECT_EQ(wide.has_value(), c.utf8) << c.text;
    if (wide) {
      // Accepted text comes back byte for byte, which is the point of refusing the rest.
      EXPECT_EQ(WideToUtf8(*wide), c.text);
    }
#endif
  }
  // A NUL is refused either way, as the invalid argument it is.
  using namespace std::string_literals;
  // This text is valid UTF-8, so the refusal can only come from the NUL check.
  auto nul = StrictStringToUTF16("a\0b"s, InvalidUtf8::Refuse);
  ASSERT_FALSE(nul);
  EXPECT_TRUE(errs::Is(nul.error(), ErrInvalidArgument()));
#ifdef _WIN32
  EXPECT_FALSE(StrictStringToWide("a\0b"s));
  EXPECT_EQ(StrictStringToWide("a\xFF").value(), L"a\uFFFD");
#endif
}

TEST(Utf16, ReadsUpToTheFirstNul) {
  const char16_t units[] = {u'a', u'b', 0, u'c', 0};
  EXPECT_EQ(UTF16PtrToString(units), "ab");
  // The cast picks the overload: on Windows a bare nullptr would fit both the char16_t and the
  // wchar_t version.
  EXPECT_EQ(UTF16PtrToString(static_cast<const char16_t*>(nullptr)), "");
#ifdef _WIN32
  // The explicit length 3 carries the NUL and the "y" into the string.
  EXPECT_EQ(MustStringToUTF16(std::string("x\0y", 3)), L"xy");
  EXPECT_EQ(MustStringToUTF16("").c_str()[0], L'\0');
  EXPECT_EQ(UTF16PtrToString(L"wide\0rest"), "wide");
  EXPECT_EQ(WideToUtf8(L"Grüße"), "Grüße");
#endif
}

}  // namespace
}  // namespace fenro::w32
