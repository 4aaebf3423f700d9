#include "desktop/internal/autostart/autostart.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/internal/autostart/autostart_testing.hpp"

namespace koravel::autostart {
namespace {

using namespace testing;
using ::testing::ElementsAre;

constexpr std::string_view kTooLong =
    "the app or profile path is too long for Windows startup; move the app to a shorter path";

// The executable and the two switches count 36 units with a plain 8-unit path ("C:\K.exe": 8
// and the 3 of a quoted part; "--autostart" 14; "--profile" 12; one separator less than parts),
// so a plain profile of 221 units makes exactly 260; a 12-unit path leaves 217.
TEST(AutostartCommand, CountsEachPartAsQuotedWithItsSeparator) {
  const std::string p218(218, 'p');
  struct Case {
    std::string name;
    std::string executable;
    std::string profile;
    bool fits;
  };
  const Case cases[] = {
      {"plain, 260", R"(C:\K.exe)", "C:\\" + p218, true},
      {"plain, 261", R"(C:\K.exe)", "C:\\" + p218 + "p", false},
      // A blank in the executable's folder costs its quotes; a path without one is counted as if
      // it had them, so both count alike.
      {"blank in the program's folder, 260", R"(C:\A B\K.exe)", "C:\\" + p218.substr(4), true},
      {"blank in the program's folder, 261", R"(C:\A B\K.exe)", "C:\\" + p218.substr(3), false},
      {"no blank in the program's folder, 260", R"(C:\AxB\K.exe)", "C:\\" + p218.substr(4), true},
      {"no blank in the program's folder, 261", R"(C:\AxB\K.exe)", "C:\\" + p218.substr(3), false},
      // The backslash before the closing quote is doubled.
      {"trailing backslash, 260", R"(C:\K.exe)", "C:\\" + p218.substr(2) + "\\", true},
      {"trailing backslash, 261", R"(C:\K.exe)", "C:\\" + p218.substr(1) + "\\", false},
      {"blank and trailing backslash, 260", R"(C:\K.exe)", "C:\\ " + p218.substr(3) + "\\", true},
      {"blank and trailing backslash, 261", R"(C:\K.exe)", "C:\\ " + p218.substr(2) + "\\", false},
      // A quote inside is escaped by a backslash, and a backslash before it doubled.
      {"quote, 260", R"(C:\K.exe)", "C:\"" + p218.substr(1), true},
      {"quote, 261", R"(C:\K.exe)", "C:\"" + p218, false},
      {"backslash and quote, 260", R"(C:\K.exe)", "C:\\\"" + p218.substr(3), true},
      {"backslash and quote, 261", R"(C:\K.exe)", "C:\\\"" + p218.substr(2), false},
      // Characters count in UTF-16 units, not bytes: "é" is one unit, "😀" two.
      {"two-byte character, 260", R"(C:\K.exe)", "C:\\" + p218.substr(1) + "é", true},
      {"astral character, 260", R"(C:\K.exe)", "C:\\" + p218.substr(2) + "😀", true},
      {"astral character, 261", R"(C:\K.exe)", "C:\\" + p218.substr(1) + "😀", false},
  };
  for (const Case& c : cases) {
    const Result<> result = validateCommand(c.executable, entry(c.profile));
    EXPECT_EQ(result.has_value(), c.fits) << c.name;
    if (!result) {
      EXPECT_EQ(result.error().Text(), kTooLong) << c.name;
    }
  }
}

TEST(AutostartSet, TurningItOffOnlyRemovesTheEntry) {
  recordingManager manager;
  ASSERT_TRUE(Set(manager, false, "/p/settings.json", [] {
    ADD_FAILURE() << "the program's path is not needed";
    return Result<std::string>("x");
  }));
  EXPECT_THAT(manager.calls, ElementsAre("Disable"));
  manager.disableError = Error("autostart: delete registry value: access denied");
  const Result<> failed = Set(manager, false, "/p/settings.json");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "autostart: delete registry value: access denied");
}

TEST(AutostartSet, FailuresAreReturnedAndNothingIsWrittenBeforeTheCheckPasses) {
  {
    SCOPED_TRACE("too long");
    recordingManager manager;
    const Result<> result = Set(manager, true, "/" + std::string(300, 'p') + "/settings.json",
                                [] { return Result<std::string>(R"(C:\K.exe)"); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(), kTooLong);
    EXPECT_TRUE(manager.calls.empty());
  }
  {
    SCOPED_TRACE("no executable path");
    recordingManager manager;
    const Result<> result = Set(manager, true, "/p/settings.json", [] {
      return Result<std::string>(std::unexpected(Error("executable path: not found")));
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(), "executable path: not found");
    EXPECT_TRUE(manager.calls.empty());
  }
  {
    SCOPED_TRACE("the registry refuses");
    recordingManager manager;
    manager.enableError = Error("autostart: write registry value: access denied");
    const Result<> result =
        Set(manager, true, "/p/settings.json", [] { return Result<std::string>("/k"); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(), "autostart: write registry value: access denied");
  }
}

}  // namespace
}  // namespace koravel::autostart
