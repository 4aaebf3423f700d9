/*
 * Checks NewFontManager against the real registry and the user's real font folder. The test
 * installs a small file and a value naming it under the current user's key, looks it up by the end
 * of its name, then removes both and looks again.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "framework/pkg/services/dock/fonts.hpp"

namespace fenro::services::dock {
namespace {

namespace fs = std::filesystem;

TEST(WindowsFonts, AFontOnlyTheUsersRegistryNamesResolvesIntoTheUsersFontFolder) {
  const char* local = std::getenv("localappdata");
  ASSERT_NE(local, nullptr);
  const fs::path folder = fs::path(local) / "Microsoft" / "Windows" / "Fonts";
  fs::create_directories(folder);
  const fs::path file = folder / "fenrobadgetest.ttf";
  std::ofstream(file) << "font";
  const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
  const wchar_t* value = L"Fenro Badge Test (TrueType)";
  const std::wstring data = L"fenrobadgetest.ttf";
  // The size is in bytes and includes the terminating zero: 18 characters give 19 * 2 = 38.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, value, REG_SZ, data.c_str(),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);

  FontManager fonts = NewFontManager();
  // No file of this name lies in either folder; the registry's data ends with it, in any case.
  Result<std::string> found = fonts.FindFont("BadgeTest.TTF");
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(fs::path(*found), folder / "fenrobadgetest.ttf");

  // Removed before the last two lookups: the first manager still answers from its cache, while a
  // new one has to search and fails.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, key, value);
  fs::remove(file);
  EXPECT_EQ(fonts.FindFont("badgetest.ttf").value_or(""), *found) << "cached";
  EXPECT_EQ(NewFontManager().FindFont("badgetest.ttf").error().Text(),
            "font not found: badgetest.ttf");
}

}  // namespace
}  // namespace fenro::services::dock
