#include "framework/pkg/w32/theme_windows.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace fenro::w32 {
namespace {

// Sets (or, with none, deletes) a value of the current user for the test's span and puts back
// what was there.
class userValue {
 public:
  userValue(const wchar_t* key, const wchar_t* name) : key_(key), name_(name) {
    DWORD value = 0;
    DWORD bytes = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes) ==
        ERROR_SUCCESS) {
      saved_ = value;
    }
  }
  ~userValue() { set(saved_); }
  void set(std::optional<DWORD> value) {
    if (value) {
      RegSetKeyValueW(HKEY_CURRENT_USER, key_, name_, REG_DWORD, &*value, sizeof(DWORD));
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, key_, name_);
    }
  }

 private:
  const wchar_t* key_;
  const wchar_t* name_;
  std::optional<DWORD> saved_;
};

constexpr const wchar_t* kPersonalize =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

TEST(Theme, DarkModeReadsTheLightThemeFlags) {
  userValue apps(kPersonalize, L"AppsUseLightTheme");
  userValue system(kPersonalize, L"SystemUsesLightTheme");
  struct row {
    std::optional<DWORD> apps, system;
    bool appsDark, systemDark;
  };
  for (const row& r : {row{std::nullopt, std::nullopt, false, false}, row{0, 1, true, false},
                       row{1, 0, false, true}, row{0, 0, true, true}}) {
    apps.set(r.apps);
    system.set(r.system);
    EXPECT_EQ(IsCurrentlyDarkMode(), r.appsDark);
    EXPECT_EQ(IsSystemCurrentlyDarkMode(), r.systemDark);
  }
}

TEST(Theme, AccentColourIsRedGreenBlueFromTheLowBytes) {
  EXPECT_EQ(accentColorText(0xFFD77800), "rgb(0,120,215)");
  userValue accent(L"Software\\Microsoft\\Windows\\DWM", L"AccentColor");
  accent.set(0xFF112233);
  Result<std::string> colour = GetAccentColor();
  ASSERT_TRUE(colour) << colour.error().Text();
  EXPECT_EQ(*colour, "rgb(51,34,17)");
  accent.set(std::nullopt);
  EXPECT_FALSE(GetAccentColor());
}

}  // namespace
}  // namespace fenro::w32
