/*
 * Pins the version parser, the comparison and the two shared values, including the exact error
 * texts callers may see. Accepted texts are checked both as fields and as the text written back.
 * Rejected ones are checked for the piece that is blamed and for the cause kept underneath.
 */
#include "framework/internal/webview2/webviewloader/version.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenro::internal::webview2::webviewloader {
namespace {

TEST(ParseVersion, AcceptsFullShortAndChannelTexts) {
  struct Case {
    std::string text;
    version want;
    std::string string;  // String of the parsed version
  };
  const Case cases[] = {
      {"120.0.2210.91 beta", {120, 0, 2210, 91, "beta"}, "120.0.2210.91 beta"},
      {"120.0.2210.91", {120, 0, 2210, 91, ""}, "120.0.2210.91"},
      {"86", {86, 0, 0, 0, ""}, "86.0.0.0"},
      {"86.0", {86, 0, 0, 0, ""}, "86.0.0.0"},
      // A blank with nothing after it leaves the channel empty: no blank at the end of String.
      {"1.2.3.4 ", {1, 2, 3, 4, ""}, "1.2.3.4"},
      // Everything after the first blank is the channel, further blanks included.
      {"1.2 canary x", {1, 2, 0, 0, "canary x"}, "1.2.0.0 canary x"},
      {"-1.+5.0.0", {-1, 5, 0, 0, ""}, "-1.5.0.0"},
      {"2147483647.-2147483648",
       {2147483647, -2147483648LL, 0, 0, ""},
       "2147483647.-2147483648.0.0"},
  };
  for (const auto& c : cases) {
    auto got = parseVersion(c.text);
    ASSERT_TRUE(got) << '"' << c.text << "\": " << got.error().Text();
    // This equality includes the channel, unlike compare, so a lost or wrong channel fails here.
    EXPECT_EQ(*got, c.want) << c.text;
    EXPECT_EQ(got->String(), c.string) << c.text;
  }
}

// The blamed piece is the first that fails from the left, except that the count of pieces is
// checked before them all: "1.x.3.4.5" reports too many parts, not a bad minor.
TEST(ParseVersion, RejectsMalformedTextsNamingTheFirstBadPiece) {
  struct Case {
    std::string text;
    std::string prefix;  // the message before the number parser's cause
  };
  const Case cases[] = {
      {"1.2.3.4.5", "too many version parts"},
      {"1.x.3.4.5", "too many version parts"},
      {"", "bad major version"},
      {" 1.2.3.4", "bad major version"},
      {"beta", "bad major version"},
      {"2147483648", "bad major version"},
      {"-2147483649", "bad major version"},
      {"1..3", "bad minor version"},
      {"1.2.", "bad patch version"},
      {"1.2.3.", "bad build version"},
      {"1.2.x.4", "bad patch version"},
      {"1.2.3.4x", "bad build version"},
      {"1.+-2", "bad minor version"},
      {"1.+", "bad minor version"},
      {"1.++2", "bad minor version"},
      {"1.0x10", "bad minor version"},
      {"1.2\t.3", "bad minor version"},
  };
  for (const auto& c : cases) {
    auto got = parseVersion(c.text);
    ASSERT_FALSE(got) << '"' << c.text << "\" parsed as " << got->String();
    const std::string text = got.error().Text();
    if (c.prefix == "too many version parts") {
      EXPECT_EQ(text, c.prefix) << c.text;
      // This message has no cause, as no number was parsed when the count failed.
      EXPECT_EQ(got.error().Cause(), nullptr) << c.text;
    } else {
      // The number parser's own error stays the cause.
      EXPECT_EQ(got.error().Msg(), c.prefix) << c.text;
      ASSERT_NE(got.error().Cause(), nullptr) << c.text;
      // Text joins the message and the cause with ": ", while Msg above gives the outer message
      // alone.
      EXPECT_EQ(text, c.prefix + ": " + got.error().Cause()->Text()) << c.text;
    }
  }
  auto range = parseVersion("2147483648");
  ASSERT_FALSE(range);
  // One full text is spelled out, so a change in the parser's wording or in the quoting of the
  // input is noticed.
  EXPECT_EQ(range.error().Text(), "bad major version: parsing \"2147483648\": value out of range");
}

TEST(CompareBrowserVersions, OrdersByTheFourNumbersOnly) {
  struct Case {
    std::string v1, v2;
    int want;
  };
  const Case cases[] = {
      {"1.2.3.4 beta", "1.2.3.4", 0},
      {"100.0.0.0", "99.9.9.9", 1},
      {"94.0.992.31", "100.0.1185.39", -1},
      {"86", "86.0.0.0", 0},
      {"1.2.3.5", "1.2.3.4", 1},
      {"1.2.2.9", "1.2.3.0", -1},
      {"1.3", "1.2.9.9", 1},
      {"-1", "0", -1},
  };
  for (const auto& c : cases) {
    auto got = CompareBrowserVersions(c.v1, c.v2);
    ASSERT_TRUE(got) << c.v1 << " vs " << c.v2 << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.v1 << " vs " << c.v2;
  }
}

TEST(CompareBrowserVersions, NamesTheTextThatFailsFirst) {
  auto v1 = CompareBrowserVersions("", "1");
  ASSERT_FALSE(v1);
  EXPECT_EQ(v1.error().Msg(), "v1 invalid");
  ASSERT_NE(v1.error().Cause(), nullptr);
  // The errors nest: the outer one names the argument, its cause names the piece, and below that
  // lies the number parser's error.
  EXPECT_EQ(v1.error().Cause()->Msg(), "bad major version");
  EXPECT_EQ(v1.error().Text(), "v1 invalid: " + parseVersion("").error().Text());

  auto v2 = CompareBrowserVersions("1", "1.2.3.4.5");
  ASSERT_FALSE(v2);
  // The second text is reached only because "1" is valid by itself.
  EXPECT_EQ(v2.error().Text(), "v2 invalid: too many version parts");

  // v1 is parsed first.
  auto both = CompareBrowserVersions("x", "y");
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().Msg(), "v1 invalid");
}

TEST(Version, MinimumRuntimeAndNotFoundAreProcessWide) {
  EXPECT_EQ(minimumRuntimeVersion(), *parseVersion("86.0.616.0"));
  // Comparing addresses proves that both calls return one object and not two equal ones.
  EXPECT_EQ(&minimumRuntimeVersion(), &minimumRuntimeVersion());
  // One version below the minimum, the kind the installed search skips.
  EXPECT_LT(parseVersion("85.0.564.70")->compare(minimumRuntimeVersion()), 0);

  EXPECT_EQ(errRuntimeNotFound().Text(), "no webview2 found");
  const Error wrapped = errs::Wrapf(errRuntimeNotFound(), "channel {}", "beta");
  EXPECT_TRUE(errs::Is(wrapped, errRuntimeNotFound()));
  // An equal text is not enough to match; the error must descend from the shared one, as the
  // wrapped copy above does.
  EXPECT_FALSE(errs::Is(Error("no webview2 found"), errRuntimeNotFound()));
}

}  // namespace
}  // namespace fenro::internal::webview2::webviewloader
