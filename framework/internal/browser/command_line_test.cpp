/*
 * Pins down the exact text QuoteArgument and BuildCommandLine produce, without asking Windows to
 * split it. The first test runs a table of raw arguments and their expected quoted forms, covering
 * empty text, separators, shell characters, and backslashes before quotes. The second checks how
 * the quoted pieces are joined.
 */
#include "framework/internal/browser/command_line.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenro::internal::browser {
namespace {

TEST(QuoteArgument, QuotesOnlyWhatWouldSplitAndEscapesQuotes) {
  struct Case {
    std::string arg, want;
  };
  // For a\"b, the one backslash before the quote becomes 2 * 1 + 1 = 3; with two backslashes it
  // becomes 5. A trailing backslash is doubled only when the argument is quoted at all.
  const Case cases[] = {
      {"plain", "plain"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"a\tb", "\"a\tb\""},
      // Line breaks and vertical tabs separate nothing.
      {"a\nb", "a\nb"},
      {"a\vb", "a\vb"},
      {"a\r\nb", "a\r\nb"},
      {"a\nb c", "\"a\nb c\""},
      // No shell reads the line, so its special characters need nothing.
      {"a&b|c^d<e>f%g%", "a&b|c^d<e>f%g%"},
      {"https://example.com/?q=1&r=2", "https://example.com/?q=1&r=2"},
      {"https://example.com/?q=a b&r=\"2\"", R"("https://example.com/?q=a b&r=\"2\"")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(")", R"("\"")"},
      // Backslashes are literal unless a quote follows them.
      {R"(C:\Program Files\x)", R"("C:\Program Files\x")"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {R"(C:\a b\)", R"("C:\a b\\")"},
      {R"(C:\a b\\)", R"("C:\a b\\\\")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(x" & calc & ")", R"("x\" & calc & \"")"},
      {R"("C:\a b\")", R"("\"C:\a b\\\"")"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteArgument(c.arg), c.want) << c.arg;
}

TEST(BuildCommandLine, JoinsQuotedArgumentsWithBlanks) {
  EXPECT_EQ(BuildCommandLine({R"(C:\Windows\system32\rundll32.exe)", "url.dll,FileProtocolHandler",
                              R"(x" & calc & ")"}),
            R"(C:\Windows\system32\rundll32.exe url.dll,FileProtocolHandler "x\" & calc & \"")");
  // The empty argument must appear as a pair of quotes, or the program would receive two arguments
  // instead of three.
  EXPECT_EQ(BuildCommandLine({"p", "", "a b"}), R"(p "" "a b")");
  EXPECT_EQ(BuildCommandLine({}), "");
}

}  // namespace
}  // namespace fenro::internal::browser
