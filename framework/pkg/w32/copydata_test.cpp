#include "framework/pkg/w32/copydata.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace fenro::w32 {
namespace {

TEST(CopyData, CountsTheTerminatingNul) {
  struct Case {
    std::string text;
    std::u16string units;
    std::uint32_t cbData;
  };
  const Case cases[] = {
      {"ab", u"ab", 6},
      {"", u"", 2},
      {std::string("a\0b", 3), u"ab", 6},  // a NUL would end the text early: it is removed
      {"\xF0\x9F\x98\x80", u"\U0001F600", 6},
  };
  for (const auto& c : cases) {
    const copyDataText message = makeCopyDataText(c.text);
    EXPECT_EQ(message.Units, c.units);
    EXPECT_EQ(message.CbData, c.cbData);
    // What is sent ends in the NUL that CbData counts.
    EXPECT_EQ(message.Units.c_str()[message.CbData / 2 - 1], u'\0');
  }
}

TEST(CopyData, ReadsUpToTheNulAndNeverPastTheByteCount) {
  const std::u16string sent = u"hello\0tail";
  struct Case {
    std::size_t cbData;
    std::string text;
  };
  const Case cases[] = {
      {sent.size() * 2, "hello"},  // stops at the NUL
      {6, "hel"},                  // a sender that claims fewer bytes
      {7, "hel"},                  // an odd byte is not a unit
      {0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(readCopyDataText(sent.data(), c.cbData), c.text);

  // No NUL at all within the count: exactly the counted units, nothing beyond.
  const std::vector<char16_t> unterminated = {u'x', u'y'};
  EXPECT_EQ(readCopyDataText(unterminated.data(), 4), "xy");
  EXPECT_EQ(readCopyDataText(nullptr, 10), "");

  const copyDataText message = makeCopyDataText("Grüße");
  EXPECT_EQ(readCopyDataText(message.Units.c_str(), message.CbData), "Grüße");
}

}  // namespace
}  // namespace fenro::w32
