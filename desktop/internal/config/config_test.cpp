/*
 * Checks how settings are loaded from disk: what a missing, valid, broken or unreadable file
 * yields, and what stays on disk afterwards. The table tests write each text to one path in a
 * scratch folder, call Load, and compare the returned config and optional error with a config
 * built from the defaults. Load returns both values together, so the error cases check the config
 * too: a broken file comes with plain defaults, while a rejected server address comes with the
 * other settings intact. One test then goes on to Save over a broken file and load the result.
 */
#include "desktop/internal/config/config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "desktop/internal/config/config_testing.hpp"

namespace koravel::config {
namespace {

using testing::readAll;
using testing::scratchFolder;
using testing::writeAll;

TEST(ConfigLoad, MissingFileGivesTheDefaults) {
  scratchFolder folder;
  // The first path lacks only the file, the second its folder as well; both count as "no settings
  // yet" and not as an error.
  for (const auto& path : {folder / "settings.json", folder / "no-such-folder/settings.json"}) {
    auto [cfg, err] = Load(path);
    ASSERT_FALSE(err) << err->Text();
    EXPECT_EQ(cfg, Config{});
    EXPECT_EQ(cfg.StartupMode, "tray");
    EXPECT_EQ(cfg.MainWidth, 1280);
    EXPECT_EQ(cfg.ChatHeight, 720);
    EXPECT_TRUE(cfg.ShowUnreadBadge);
    EXPECT_TRUE(cfg.CloseToTray);
    EXPECT_FALSE(std::filesystem::exists(path)) << "loading must not create the file";
  }
}

// Each case states only how the result differs from the defaults, so an empty lambda means the
// text must leave no trace at all. The comparison covers the whole config, which also catches a
// key that changes a field it shouldn't.
TEST(ConfigLoad, KeysOverTheDefaultsWithBoundsAndMigration) {
  const struct {
    const char* name;
    const char* text;
    std::function<void(Config&)> expect;  // applied to the defaults
  } cases[] = {
      {"sizes clamped", R"({"mainWidth":100,"chatHeight":99999})",
       [](Config& c) {
         // 100 lies below the lower bound and becomes 800, 99999 lies above the upper one and
         // becomes 4320. A size out of bounds is adjusted silently, not reported.
         c.MainWidth = 800;
         c.ChatHeight = 4320;
       }},
      {"sizes at the extremes",
       R"({"mainWidth":-9223372036854775808,"mainHeight":9223372036854775807,"chatWidth":499,"chatHeight":500})",
       [](Config& c) {
         // The smallest and largest 64-bit integers still parse and are then clamped like any
         // other size. 499 and 500 sit on both sides of the chat width's lower bound: the first is
         // raised to 500, and a height of exactly 500 stays.
         c.MainWidth = 800;
         c.MainHeight = 4320;
         c.ChatWidth = 500;
         c.ChatHeight = 500;
       }},
      {"startup mode compared exactly", R"({"startupMode":"Taskbar"})", [](Config&) {}},
      {"startup mode taskbar", R"({"startupMode":"taskbar"})",
       [](Config& c) { c.StartupMode = "taskbar"; }},
      {"startup mode empty", R"({"startupMode":""})", [](Config&) {}},
      {"old file, notifications off: the choice counts as made", R"({"notifications":false})",
       [](Config& c) { c.NotificationChoiceMade = true; }},
      {"old file, notifications on: asked again", R"({"notifications":true})", [](Config&) {}},
      {"choice not made, notifications off",
       R"({"notifications":false,"notificationChoiceMade":false})", [](Config&) {}},
      {"choice not made but notifications on",
       R"({"notifications":true,"notificationChoiceMade":false})", [](Config&) {}},
      {"choice made, notifications on", R"({"notifications":true,"notificationChoiceMade":true})",
       [](Config& c) {
         // Notifications stay on only when the file also says the choice was made. In the cases
         // above, a stored true without that choice falls back to the default, which is off.
         c.Notifications = true;
         c.NotificationChoiceMade = true;
       }},
      {"a null choice is an absent one", R"({"notifications":false,"notificationChoiceMade":null})",
       [](Config& c) { c.NotificationChoiceMade = true; }},
      {"null notifications are absent ones", R"({"notifications":null})", [](Config&) {}},
      {"null keeps the default", R"({"closeToTray":null,"mainWidth":null,"mainWindow":null})",
       [](Config&) {}},
      {"unknown keys ignored",
       R"({"later":{"deeper":[1,{"x":null}]},"MainWidth":"Big","closeToTray":false})",
       [](Config& c) { c.CloseToTray = false; }},
      {"a later duplicate wins", R"({"chatInWindow":false,"chatInWindow":true})",
       [](Config& c) { c.ChatInWindow = true; }},
      {"geometry over zero",
       R"({"chatWindow":{"x":-1920,"height":700,"screen":"65537","maximized":true,"minimized":true,"other":1}})",
       [](Config& c) {
         // A negative position is kept as it is, since a screen left of the main one has negative
         // coordinates. Fields the object doesn't name, such as Y and Width, stay at zero, and the
         // unknown "other" is skipped.
         c.ChatWindow.X = -1920;
         c.ChatWindow.Height = 700;
         c.ChatWindow.Screen = "65537";
         c.ChatWindow.Maximized = true;
         c.ChatWindow.Minimized = true;
       }},
      {"every flag",
       R"({"showUnreadBadge":false,"closeToTray":false,"chatInWindow":true,"alwaysShowScrollbars":true,"startWithWindows":true})",
       [](Config& c) {
         c.ShowUnreadBadge = false;
         c.CloseToTray = false;
         c.ChatInWindow = true;
         c.AlwaysShowScrollbars = true;
         c.StartWithWindows = true;
       }},
      {"server normalised", R"({"server":"  HTTPS://Koravel.Example:443/ "})",
       [](Config& c) { c.Server = "https://koravel.example"; }},
      {"a null document", "null", [](Config&) {}},
      {"byte order mark and blank lines", "\xEF\xBB\xBF\n{ \"chatWidth\" : 1000 }\n\n",
       [](Config& c) { c.ChatWidth = 1000; }},
  };
  scratchFolder folder;
  const auto path = folder / "settings.json";
  for (const auto& c : cases) {
    writeAll(path, c.text);
    auto [cfg, err] = Load(path);
    ASSERT_FALSE(err) << c.name << ": " << err->Text();
    // A fresh default config for each case, so that no expectation leaks into the next one.
    Config expected;
    c.expect(expected);
    EXPECT_EQ(cfg, expected) << c.name;
  }
}

// A broken file is an error with the defaults, and stays as it is until the client saves.
TEST(ConfigLoad, BrokenFilesAreErrorsAndStayUntilASave) {
  // The padding alone has kMaxSettingsBytes characters, so the braces, keys and server push the
  // whole text past the limit although it is valid JSON.
  const std::string huge = R"({"server":"https://koravel.example","padding":")" +
                           std::string(kMaxSettingsBytes, 'x') + "\"}";
  // Forty arrays inside the outer object make 41 levels, over the allowed 32. The brackets are
  // balanced, so depth is the only thing wrong.
  const std::string deep = R"({"later":)" + std::string(40, '[') + std::string(40, ']') + "}";
  const struct {
    const char* name;
    // A std::string and not a C string, because one case carries a NUL in the middle and would
    // otherwise be cut off there and look valid.
    std::string text;
    const char* message;  // a part of the error's text
  } cases[] = {
      {"truncated", R"({"server": "https://koravel.example", "mainWid)", "parse error"},
      {"empty", "", "parse error"},
      {"not JSON", "server = https://koravel.example", "parse error"},
      {"trailing text", R"({"mainWidth":900} {})", "parse error"},
      {"a NUL and more behind a whole file",
       std::string(R"({"mainWidth":900})") + '\0' + R"({"server":"https://elsewhere.example"})",
       "parse error"},
      {"not UTF-8", "{\"startupMode\":\"\xff\"}", "parse error"},
      {"an array", "[1,2]", "the settings are an array, not an object"},
      {"a number", "7", "the settings are a number, not an object"},
      {"integer as text", R"({"mainWidth":"1280"})",
       R"("mainWidth" holds a string, not an integer)"},
      {"fraction", R"({"mainHeight":850.5})", R"("mainHeight" holds a fraction, not an integer)"},
      {"exponent", R"({"chatWidth":1e3})", R"("chatWidth" holds a fraction, not an integer)"},
      {"past 64 bits", R"({"chatHeight":9223372036854775808})", R"("chatHeight" is out of range)"},
      {"flag as text", R"({"closeToTray":"yes"})",
       R"("closeToTray" holds a string, not true or false)"},
      {"flag as number", R"({"notifications":1})",
       R"("notifications" holds a number, not true or false)"},
      {"server as number", R"({"server":5})", R"("server" holds a number, not a string)"},
      {"geometry as list", R"({"mainWindow":[]})", R"("mainWindow" holds an array, not an object)"},
      {"geometry field", R"({"settingsWindow":{"x":true}})",
       R"("settingsWindow": "x" holds a boolean, not an integer)"},
      {"screen as number", R"({"chatWindow":{"screen":65537}})",
       R"("chatWindow": "screen" holds a number, not a string)"},
      {"huge", huge, "larger than 1048576 bytes"},
      {"nested too deeply", deep, "JSON nests deeper than 32 levels"},
  };
  scratchFolder folder;
  const auto path = folder / "settings.json";
  for (const auto& c : cases) {
    writeAll(path, c.text);
    auto [cfg, err] = Load(path);
    ASSERT_TRUE(err) << c.name;
    EXPECT_NE(err->Text().find(c.message), std::string::npos) << c.name << ": " << err->Text();
    // The message must name the file as well as the problem, so that a user can find it.
    EXPECT_NE(err->Text().find(pathText(path)), std::string::npos) << c.name << ": " << err->Text();
    // Nothing is taken over from a broken file, even where a part of it is readable: for
    // {"mainWidth":900} {} the width is still 1280.
    EXPECT_EQ(cfg, Config{}) << c.name;
    EXPECT_EQ(readAll(path), c.text) << c.name << ": loading changed the file";
  }

  // The path still holds the last broken text from the table, so this save has to replace a file
  // that can't be loaded.
  Config chosen;
  chosen.Server = "https://koravel.example";
  ASSERT_TRUE(Save(path, chosen));
  auto [cfg, err] = Load(path);
  ASSERT_FALSE(err) << err->Text();
  EXPECT_EQ(cfg, chosen);
}

// A server address that fails its check is the one error here that doesn't discard the rest of the
// file.
TEST(ConfigLoad, AnInvalidStoredServerKeepsTheOtherSettings) {
  scratchFolder folder;
  const auto path = folder / "settings.json";
  const struct {
    const char* server;
    std::string_view message;
  } cases[] = {
      {"http://koravel.example", kHTTPSMessage},
      {"https://koravel.example/acme", kAddressMessage},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"server":")") + c.server +
                             R"(","closeToTray":false,"mainWidth":100,"startupMode":"taskbar"})";
    writeAll(path, text);
    auto [cfg, err] = Load(path);
    ASSERT_TRUE(err) << c.server;
    // Compared whole, unlike the broken-file messages: the text is exactly the address message,
    // with no path in front.
    EXPECT_EQ(err->Text(), c.message);
    // The rejected address isn't handed on; the server is left empty, as if none had been set.
    EXPECT_EQ(cfg.Server, "");
    EXPECT_FALSE(cfg.CloseToTray);
    EXPECT_EQ(cfg.MainWidth, 800) << "the bounds still apply";
    EXPECT_EQ(cfg.StartupMode, "taskbar");
    EXPECT_EQ(readAll(path), text);
  }
}

TEST(ConfigLoad, AnUnreadableFileIsTheReadError) {
  scratchFolder folder;
  // A folder where the file should be: it exists but cannot be read as one.
  std::filesystem::create_directory(folder / "settings.json");
  // The path exists, so this must not be mistaken for a missing file, which would give the
  // defaults without an error.
  auto [cfg, err] = Load(folder / "settings.json");
  ASSERT_TRUE(err);
  EXPECT_NE(err->Text().find(pathText(folder / "settings.json")), std::string::npos) << err->Text();
  EXPECT_EQ(cfg, Config{});
}

}  // namespace
}  // namespace koravel::config
