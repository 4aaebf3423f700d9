/*
 * Pins down how a profile option turns into a settings path, a webview folder and a
 * single-instance id. Each test feeds profileDirectory an option with a stub for the roaming
 * folder, then passes the result on to the functions that build on it. No folder is created, so
 * the checks concern path text alone.
 */
#include "desktop/internal/desktop/profile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace koravel::desktop {
namespace {

namespace fs = std::filesystem;

// Normalised first, so that a trailing separator or a dot step in the system's temporary path
// cannot make the comparisons fail.
fs::path roamingRoot() {
  return fs::temp_directory_path().lexically_normal() / "roaming";
}

fenro::Result<fs::path> roamingOK() {
  return roamingRoot();
}

TEST(Profile, FolderFromTheOptionOrTheRoamingFolder) {
  // Relative options resolve against the working directory, so the expected paths follow wherever
  // the test is run. For example, "./rel/../other/./p" loses "rel/.." and both dots and becomes
  // cwd/other/p.
  const fs::path cwd = fs::current_path();
  struct {
    std::string option;
    fs::path expected;
  } const cases[] = {
      {"", roamingRoot() / "Koravel"},
      {"rel", cwd / "rel"},
      {"rel/", cwd / "rel"},
      {"./rel/../other/./p", cwd / "other" / "p"},
      {".", cwd},
      {utf8Of(roamingRoot() / u8"Zoë's profile"), roamingRoot() / u8"Zoë's profile"},
  };
  for (const auto& c : cases) {
    const fenro::Result<fs::path> dir = profileDirectory(c.option, roamingOK);
    ASSERT_TRUE(dir) << c.option << ": " << dir.error().Text();
    EXPECT_TRUE(dir->is_absolute()) << c.option;
    EXPECT_EQ(*dir, c.expected.lexically_normal()) << c.option;
  }
}

TEST(Profile, RoamingFolderFailureIsTheError) {
  const auto failing = []() -> fenro::Result<fs::path> {
    return std::unexpected(fenro::Error("no roaming folder"));
  };
  // An empty option is the case that needs the roaming folder, so its error must come back
  // unchanged.
  const fenro::Result<fs::path> dir = profileDirectory("", failing);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Text(), "no roaming folder");
  // Not asked when the option names the folder.
  EXPECT_TRUE(profileDirectory("given", failing));
}

TEST(Profile, SettingsFileAndWebviewFolderLieInTheProfile) {
  const fs::path profile = roamingRoot() / u8"Zoë";
  const std::string settings = settingsPath(profile);
  EXPECT_EQ(pathFromUTF8(settings), profile / "settings.json");
  EXPECT_EQ(pathFromUTF8(webviewFolder(settings)), profile / "webview");
  // UTF-8 both ways, whatever the platform's own encoding.
  EXPECT_NE(settings.find("Zo\xc3\xab"), std::string::npos);
}

TEST(Profile, SingleInstanceIDIsTheAppIDAndADigestOfTheSettingsPath) {
  // The first 8 bytes of SHA-256("abc") (FIPS 180).
  EXPECT_EQ(singleInstanceID("abc"), "com.koravel.desktop.ba7816bf8f01cfea");

  const std::string one = settingsPath(*profileDirectory("one", roamingOK));
  const std::string other = settingsPath(*profileDirectory("other", roamingOK));
  // Two profiles sharing an id would count as one running instance, and the second could not start
  // beside the first.
  EXPECT_NE(singleInstanceID(one), singleInstanceID(other));
  // Every way of naming one folder is one instance.
  EXPECT_EQ(singleInstanceID(one),
            singleInstanceID(settingsPath(*profileDirectory("one/", roamingOK))));
  EXPECT_EQ(singleInstanceID(one),
            singleInstanceID(settingsPath(*profileDirectory("x/../one", roamingOK))));
}

}  // namespace
}  // namespace koravel::desktop
