/*
 * Checks the command line parser through tables of argument lists, each run through
 * parseCommandLine and compared with the expected fields or exit. Accepted lines, refused lines
 * and the help option have a test each, because they end in different results: settings, status 2
 * or status 0. The last test reads the usage text itself, which the refusal and help tests only
 * compare with a fresh call of usage.
 */
#include "desktop/internal/desktop/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace koravel::desktop {
namespace {

using args = std::vector<std::string>;

TEST(CommandLine, FormsOfEachOption) {
  struct {
    args given;
    std::string url;
    std::string profile;
    bool autostart;
  } const cases[] = {
      {{}, "https://env.example", "", false},
      {{"-url", "https://a.example"}, "https://a.example", "", false},
      {{"--url", "https://a.example"}, "https://a.example", "", false},
      {{"-url=https://a.example"}, "https://a.example", "", false},
      {{"--url=https://a.example"}, "https://a.example", "", false},
      // "=" keeps everything after the first one, an empty value included.
      {{"--url=https://a.example/?q=1"}, "https://a.example/?q=1", "", false},
      {{"--url="}, "", "", false},
      // The next argument is the value even when it looks like an option.
      {{"--profile", "--autostart"}, "https://env.example", "--autostart", false},
      {{"-profile", "C:\\Users\\me\\K", "-autostart"},
       "https://env.example",
       "C:\\Users\\me\\K",
       true},
      {{"--autostart"}, "https://env.example", "", true},
      {{"-autostart=true"}, "https://env.example", "", true},
      {{"--autostart=0", "--autostart=1"}, "https://env.example", "", true},
      {{"--autostart", "--autostart=false"}, "https://env.example", "", false},
      // The switch takes no next argument: "false" ends the options.
      {{"--autostart", "false", "--profile", "p"}, "https://env.example", "", true},
      // The last of a repeated option wins.
      {{"--profile", "a", "--profile=b"}, "https://env.example", "b", false},
      // Options end at the first other argument, a launch address say, and after "--".
      {{"koravel://open", "--profile", "p"}, "https://env.example", "", false},
      {{"--", "--profile", "p"}, "https://env.example", "", false},
      {{"-", "--profile", "p"}, "https://env.example", "", false},
      {{"--autostart", "koravel://open", "--bogus"}, "https://env.example", "", true},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Joins the arguments into one text, so that a failed check names the row it came from.
    for (const std::string& a : c.given) shown += a + " ";
    const auto parsed = parseCommandLine(c.given, "https://env.example");
    // The streamed message is evaluated only when the check fails, which is the one case where an
    // error exists to be read.
    ASSERT_TRUE(parsed) << shown << parsed.error().message;
    EXPECT_EQ(parsed->url, c.url) << shown;
    EXPECT_EQ(parsed->profile, c.profile) << shown;
    EXPECT_EQ(parsed->autostart, c.autostart) << shown;
  }
}

// The messages repeat the option with the dashes it was typed with and without its value. In the
// row "--autostart", "-url" the switch is accepted first, and the error is about the url option
// that ends the list.
TEST(CommandLine, BadOrUnknownOptionsEndWithStatusTwoAndTheUsage) {
  struct {
    args given;
    std::string_view message;
  } const cases[] = {
      {{"--bogus"}, "unknown option: --bogus"},
      {{"-bogus=1"}, "unknown option: -bogus"},
      {{"--URL", "x"}, "unknown option: --URL"},
      {{"--profile"}, "option needs a value: --profile"},
      {{"--autostart", "-url"}, "option needs a value: -url"},
      {{"--autostart=yes"}, "invalid value \"yes\" for --autostart: use true or false"},
      {{"--autostart="}, "invalid value \"\" for --autostart: use true or false"},
      {{"---url", "x"}, "bad option syntax: ---url"},
      {{"-=x"}, "bad option syntax: -=x"},
      {{"--=x"}, "bad option syntax: --=x"},
  };
  for (const auto& c : cases) {
    // With an empty default, the expected usage has no default clause; the same text must be
    // passed to usage below.
    const auto parsed = parseCommandLine(c.given, "");
    ASSERT_FALSE(parsed) << c.message;
    EXPECT_EQ(parsed.error().status, 2) << c.message;
    EXPECT_EQ(parsed.error().message, c.message);
    EXPECT_EQ(parsed.error().usage, usage(""));
  }
}

// Help wins over options already read, as in "--profile", "p", "-h", and a value attached to it is
// ignored, as in "-h=1". The message stays empty, which tells help apart from a refusal.
TEST(CommandLine, HelpEndsWithStatusZero) {
  const args cases[] = {
      {"-h"},
      {"--h"},
      {"-help"},
      {"--help"},
      {"-h=1"},
      {"--profile", "p", "-h"},
      // Parsing stops at the help option: what follows is not read.
      {"--help", "--bogus"},
  };
  for (const args& given : cases) {
    const auto parsed = parseCommandLine(given, "https://env.example");
    // Rows are named by their first argument, so none of them may be empty.
    ASSERT_FALSE(parsed) << given.front();
    EXPECT_EQ(parsed.error().status, 0) << given.front();
    EXPECT_EQ(parsed.error().message, "") << given.front();
    EXPECT_EQ(parsed.error().usage, usage("https://env.example"));
  }
  // After the options have ended it is no option at all.
  EXPECT_TRUE(parseCommandLine(args{"koravel://x", "-h"}, ""));
}

TEST(CommandLine, UsageNamesEachOptionWithItsText) {
  const std::string text = usage("https://env.example");
  // Each block is searched for separately, so their order is not checked. The closing line break
  // is part of the search: it proves that nothing follows the text, and that only the url block
  // carries a default.
  for (const std::string_view line :
       {"--autostart\n        Launch in the configured Windows startup mode\n",
        "--profile DIR\n        Separate local settings/profile directory\n",
        "--url ADDRESS\n        Koravel server address (default \"https://env.example\")\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // No default to show without the environment's address.
  EXPECT_NE(usage("").find("Koravel server address\n"), std::string::npos);
}

}  // namespace
}  // namespace koravel::desktop
