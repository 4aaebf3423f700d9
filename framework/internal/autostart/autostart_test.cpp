/*
 * Table-driven checks of the platform-neutral half of autostart: building a command line, reading
 * the executable back out of one, deriving a value name, validating identifiers and composing a
 * status. Quoting and parsing belong together, because an entry is later recognised by parsing the
 * command line that was once written for it. The tests call plain functions and touch no registry.
 */
#include "framework/internal/autostart/autostart.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fenro::internal::autostart {
namespace {

using ::testing::HasSubstr;

// Backslashes double just where they precede a quote. For x\"y the single backslash becomes two
// and the quote gains its own, giving x\\\"y inside the outer quotes. An empty argument needs ""
// or it would vanish when the line is split.
TEST(Autostart, QuotesTheCommandLineSoTheSystemSplitsItBack) {
  struct Case {
    std::string executable;
    std::vector<std::string> arguments;
    std::string line;
  };
  const Case cases[] = {
      // The desktop client's own registration.
      {R"(C:\Program Files\Koravel\Koravel.exe)",
       {"--autostart", "--profile", R"(C:\Users\A B\profile)"},
       R"("C:\Program Files\Koravel\Koravel.exe" --autostart --profile "C:\Users\A B\profile")"},
      {R"(C:\apps\k.exe)", {}, R"(C:\apps\k.exe)"},
      // A trailing backslash would escape the closing quote unless doubled.
      {R"(C:\k.exe)", {R"(C:\My Dir\)"}, R"(C:\k.exe "C:\My Dir\\")"},
      {R"(C:\k.exe)", {"a\"b"}, R"(C:\k.exe "a\"b")"},
      {R"(C:\k.exe)", {R"(x\"y)"}, R"(C:\k.exe "x\\\"y")"},
      {R"(C:\k.exe)", {R"(a\b)"}, R"(C:\k.exe a\b)"},  // backslashes alone stay as they are
      {R"(C:\k.exe)", {""}, R"(C:\k.exe "")"},
      {R"(C:\k.exe)", {"tab\there"}, "C:\\k.exe \"tab\there\""},
      // Only blanks and tabs split a command line; other white space stays bare.
      {R"(C:\k.exe)", {"line\nfeed", "vertical\vtab"}, "C:\\k.exe line\nfeed vertical\vtab"},
      {R"(C:\k.exe)", {"a\r\nb"}, "C:\\k.exe a\r\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(autostartCommandLine(c.executable, c.arguments), c.line);
}

// The path comes back in lower case, without quotes or leading blanks. An unquoted path ends at
// the first blank or tab, so a path with blanks is found whole only when quoted.
TEST(Autostart, FindsTheExecutableOfACommandLine) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("C:\Program Files\Koravel\Koravel.exe" --autostart)",
       R"(c:\program files\koravel\koravel.exe)"},
      {R"(C:\Apps\K.EXE --x)", R"(c:\apps\k.exe)"},
      {"  C:\\k.exe\t--x  ", R"(c:\k.exe)"},
      {R"(C:\k.exe)", R"(c:\k.exe)"},
      {R"("C:\no end)", R"(c:\no end)"},  // an unclosed quote runs to the end
      {R"("" rest)", ""},
      {"", ""},
      {" \t ", ""},
  };
  for (const auto& [line, exe] : cases) EXPECT_EQ(parseWindowsCommandExe(line), exe) << line;
}

// Letters are lowered, blanks and tabs turn into hyphens, and other characters outside the allowed
// set are dropped, which is why "Ünïcode 2" gives "ncode-2" and not "n-code-2". Hyphens, dots and
// underscores at the ends are trimmed, and a name with nothing left falls back to "fenro-app".
TEST(Autostart, NamesTheValueAfterTheApplication) {
  const std::pair<std::string, std::string> cases[] = {
      {"My App!", "my-app"},    {"Koravel", "koravel"},   {"!!!", "fenro-app"},
      {"", "fenro-app"},        {"-._x_.-", "x"},         {"a\tb c", "a-b-c"},
      {"Ünïcode 2", "ncode-2"}, {"  spaced  ", "spaced"}, {"v1.2_beta", "v1.2_beta"},
  };
  for (const auto& [name, slug] : cases) EXPECT_EQ(autostartSlug(name), slug) << name;
}

TEST(Autostart, ChecksIdentifiers) {
  for (const std::string& ok :
       std::vector<std::string>{"", "Koravel", "a.b_c-D9", std::string(200, 'x')}) {
    EXPECT_TRUE(validateAutostartIdentifier(ok).has_value()) << ok;
  }
  // One character past the limit; the list above holds the longest accepted length, 200, and the
  // empty identifier.
  const std::string tooLong(201, 'x');
  auto refused = validateAutostartIdentifier(tooLong);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "autostart identifier too long (max 200): \"" + tooLong + "\"");

  // The second member is how the message shows the offending character: a quote is escaped and a
  // control character appears as hex.
  const std::pair<std::string, std::string> invalid[] = {
      {"My App", "' '"},
      {"a/b", "'/'"},
      {"K\xC3\xBC", "'\xC3\xBC'"},  // the whole character, not its first byte
      {"a'b", "'\\''"},
      {"a\nb", "'\\x0a'"},
  };
  for (const auto& [identifier, shown] : invalid) {
    auto err = validateAutostartIdentifier(identifier);
    ASSERT_FALSE(err.has_value()) << identifier;
    EXPECT_EQ(err.error().Text(), "autostart identifier contains invalid character " + shown +
                                      " (allowed: A-Za-z0-9._-)");
  }
}

TEST(Autostart, StatusNamesWhereTheEntryIs) {
  EXPECT_EQ(enabledStatus(kRunSubKey, "Koravel"),
            (AutostartStatus{
                .Enabled = true,
                .Path = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run\Koravel)",
                .Strategy = "registry-run",
            }));
}

}  // namespace
}  // namespace fenro::internal::autostart
