/*
 * Exercises theming against the live system: real registry values, the real uxtheme.dll and a real
 * window whose update region shows whether theming touched it. Tests that change user settings
 * hold a guard object whose destructor undoes the change, even when an assertion leaves the test
 * early. The binding and its log line belong to the whole process, so only the Wine test hands
 * InitTheme a logger.
 */
#include "framework/pkg/w32/theme_windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "framework/pkg/logging/sink.hpp"
#include "framework/pkg/logging/text_handler.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::w32 {
namespace {

// Sets (or, with none, deletes) a value of the current user for the test's span and puts back
// what was there.
class userValue {
 public:
  // An absent value leaves saved_ empty, and the destructor then deletes whatever the test wrote.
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
  // Not owned: both strings must outlive the object, as the literals passed in these tests do.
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
  // Absent flags read as light. The two mixed rows would fail if the two functions read each
  // other's flag.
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
  // The low byte 0x33 is red, so the text begins with 51; then come 0x22 as 34 and 0x11 as 17, and
  // 0xFF is ignored.
  accent.set(0xFF112233);
  Result<std::string> colour = GetAccentColor();
  ASSERT_TRUE(colour) << colour.error().Text();
  EXPECT_EQ(*colour, "rgb(51,34,17)");
  // With the value gone the read error reaches the caller; there is no default colour.
  accent.set(std::nullopt);
  EXPECT_FALSE(GetAccentColor());
}

// Wine's ntdll.dll exports this function and the one in Windows does not.
bool underWine() {
  return GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// A shown, fully painted window: whatever invalidates it afterwards leaves an update region.
UniqueWindow paintedWindow() {
  auto window = w32::CreateWindowEx(0, "STATIC", "fenro theme test", WS_OVERLAPPEDWINDOW, 10, 10,
                                    200, 120, nullptr, nullptr, GetApplicationHandle(), nullptr);
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. Callers assert on the empty window instead.
  EXPECT_TRUE(window) << window.error().Text();
  if (!window) return {};
  ::ShowWindow(window->get(), SW_SHOWNOACTIVATE);
  // Clears the update region left by showing the window, so the tests start from a clean state.
  ValidateRect(window->get(), nullptr);
  return std::move(*window);
}

bool invalidated(HWND window) {
  // With no rectangle to fill, the call only tells whether an update region exists; FALSE keeps it
  // from erasing the background.
  return GetUpdateRect(window, nullptr, FALSE) != FALSE;
}

TEST(DarkMode, UnderWineTheGateStaysShutAndSaysSoOnce) {
  if (!underWine()) GTEST_SKIP() << "checks Wine's uxtheme.dll, which lacks the dark-mode ordinals";
  ASSERT_TRUE(SupportsThemes()) << "the test prefix reports Windows 10 (winecfg -v win10)";
  // The trap: ordinal 104 resolves, to a procedure that is not the colour policy refresh.
  EXPECT_TRUE(procUxthemeRefreshColourPolicy.Exists());
  EXPECT_FALSE(procUxthemeAllowWindowDarkMode.Exists());

  UniqueWindow window = paintedWindow();
  ASSERT_TRUE(window);
  // Theming before any logger is there: the line waits for one.
  SetTheme(window.get(), true);
  const DarkModeBinding& binding = DarkModeEntryPointsBound();
  // Nothing is bound, not even the ordinal that resolved above.
  EXPECT_EQ(binding.Bound, DarkModeEntryPoints{});
  EXPECT_THAT(binding.Off, ::testing::HasSubstr("#133"));

  auto sink = std::make_shared<logging::MemorySink>();
  InitTheme(logging::Logger(std::make_shared<logging::TextHandler>(sink)));
  // Each of these calls goes through the report again, and none may add a second line or reach an
  // unbound entry point.
  SetTheme(window.get(), false);
  SetMenuTheme(window.get(), true);
  uxthemeAllowWindowDarkMode(window.get(), true);
  uxthemeRefreshColourPolicy();
  uxthemeRefreshMenus();
  uxthemeSetAppMode(1);
  EXPECT_EQ(uxthemeAppsUseDarkMode(), std::nullopt);
  // A new logger on the same sink: a report that forgot it was done would show up as a second
  // line.
  InitTheme(logging::Logger(std::make_shared<logging::TextHandler>(sink)));

  const std::vector<std::string> lines = sink->Lines();
  ASSERT_EQ(lines.size(), 1u) << sink->Text();
  EXPECT_THAT(lines[0], ::testing::HasSubstr("dark-mode entry points not bound"));
  EXPECT_THAT(lines[0], ::testing::HasSubstr("#133, #132, #135, #136"));
}

// Whatever entry points are absent (under Wine all of them), menu theming still repaints.
TEST(DarkMode, MenuThemingRepaintsTheWindow) {
  UniqueWindow window = paintedWindow();
  ASSERT_TRUE(window);
  // Without this baseline, the region found after SetMenuTheme could be a leftover.
  ASSERT_FALSE(invalidated(window.get()));
  ASSERT_FALSE(IsCurrentlyHighContrastMode());
  SetMenuTheme(window.get(), true);
  EXPECT_TRUE(invalidated(window.get()));
}

TEST(DarkMode, HighContrastLeavesTheWindowAlone) {
  UniqueWindow window = paintedWindow();
  ASSERT_TRUE(window);
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof(contrast);
  contrast.dwFlags = HCF_HIGHCONTRASTON;
  if (!SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(contrast), &contrast, 0)) {
    // Wine has no SPI_SETHIGHCONTRAST; the decision itself is covered by the plan's table.
    GTEST_SKIP() << "the system cannot turn high contrast on";
  }
  // Declared only once high contrast is on, so a skipped test changes nothing. Its destructor
  // clears the flag on every way out.
  struct contrastOff {
    ~contrastOff() {
      HIGHCONTRASTW off{};
      off.cbSize = sizeof(off);
      SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(off), &off, 0);
    }
  } restore;
  ASSERT_TRUE(IsCurrentlyHighContrastMode());
  // Switching the contrast may itself have invalidated the window, so the region is cleared again
  // before theming.
  ValidateRect(window.get(), nullptr);
  SetTheme(window.get(), true);
  SetMenuTheme(window.get(), false);
  EXPECT_FALSE(invalidated(window.get()));
}

}  // namespace
}  // namespace fenro::w32
