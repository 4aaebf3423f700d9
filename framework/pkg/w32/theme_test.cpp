/*
 * Tests the theming decisions as pure functions, with versions and entry points made up in tables,
 * so no window or particular Windows build is needed. The gates are tested first, then the binding
 * that rests on them, then the plan that rests on both. Each table row carries its input and the
 * full expected outcome, and SCOPED_TRACE names the row that failed.
 */
#include "framework/pkg/w32/theme.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fenro::w32 {
namespace {

using ::testing::HasSubstr;

WindowsVersionInfo windows10(std::int64_t build) {
  return {.Major = 10, .Minor = 0, .Build = build};
}

// The full set, which the tests copy and then clear one flag of, so each case differs from a
// complete system in a single entry point.
constexpr DarkModeEntryPoints kAllEntryPoints{.AllowWindowDarkMode = true,
                                              .AppsUseDarkMode = true,
                                              .SetAppMode = true,
                                              .RefreshMenus = true,
                                              .RefreshColourPolicy = true};
// Wine's uxtheme.dll: none of the dark-mode ordinals, but an unrelated procedure at 104.
constexpr DarkModeEntryPoints kWineEntryPoints{.RefreshColourPolicy = true};

TEST(ThemeGates, FollowTheirBuilds) {
  struct row {
    std::optional<WindowsVersionInfo> version;
    bool themes, immersive, backdrops;
  };
  // The builds sit on both sides of a gate: 17762 and 17763 for themes, 18984 and 18985 for the
  // immersive attribute. In the last row the build would pass every gate, but a minor version of
  // -1 is below 0 and must fail them all.
  for (const row& r : {
           row{std::nullopt, false, false, false},
           row{WindowsVersionInfo{.Major = 6, .Minor = 1, .Build = 7601}, false, false, false},
           row{windows10(17762), false, false, false},
           row{windows10(17763), true, false, false},
           row{windows10(18984), true, false, false},
           row{windows10(18985), true, true, false},
           row{windows10(22621), true, true, true},
           row{WindowsVersionInfo{.Major = 10, .Minor = -1, .Build = 22621}, false, false, false},
       }) {
    // An unknown version is traced as -2, a number that no row uses as its build.
    SCOPED_TRACE(r.version ? r.version->Build : -2);
    EXPECT_EQ(SupportsThemes(r.version), r.themes);
    EXPECT_EQ(SupportsCustomThemes(r.version), r.themes);
    EXPECT_EQ(SupportsImmersiveDarkMode(r.version), r.immersive);
    EXPECT_EQ(SupportsBackdropTypes(r.version), r.backdrops);
  }
}

// Covers the two kinds of gap: losing any of 132, 133, 135 and 136 must unbind everything, while
// losing 104 alone must keep the rest bound and still give a reason.
TEST(DarkModeBinding, BindsOnlyTheWholeSetOnASystemThatHasIt) {
  struct row {
    const char* name;
    std::optional<WindowsVersionInfo> version;
    Result<DarkModeEntryPoints> found;
    DarkModeEntryPoints bound;
    const char* off;  // a part of the reason; empty when nothing is left out
  };
  DarkModeEntryPoints without133 = kAllEntryPoints;
  without133.AllowWindowDarkMode = false;
  DarkModeEntryPoints without104 = kAllEntryPoints;
  without104.RefreshColourPolicy = false;
  // The Wine row has a build that passes the gate, so only the missing ordinals can turn dark mode
  // off there; it also fixes the order in which they are listed. In the last row the version is
  // fine too, and the loading error must come through as the reason.
  const row rows[] = {
      {"every entry point", windows10(19045), kAllEntryPoints, kAllEntryPoints, ""},
      {"first build with dark mode", windows10(17763), kAllEntryPoints, kAllEntryPoints, ""},
      {"unknown version", std::nullopt, kAllEntryPoints, {}, "version is unknown"},
      {"too old", windows10(17134), kAllEntryPoints, {}, "10.0.17763 or later, this is 10.0.17134"},
      {"Wine: 104 is another procedure",
       windows10(18362),
       kWineEntryPoints,
       {},
       "no dark-mode entry point #133, #132, #135, #136"},
      {"one of the set missing", windows10(19045), without133, {}, "#133"},
      {"only the colour policy refresh missing", windows10(19045), without104, without104,
       "no entry point #104"},
      {"uxtheme.dll does not load",
       windows10(19045),
       std::unexpected(Error("cannot load uxtheme.dll")),
       {},
       "cannot load uxtheme.dll"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const DarkModeBinding binding = decideDarkModeBinding(r.version, r.found);
    EXPECT_EQ(binding.Bound, r.bound);
    // An empty expectation is compared exactly, because every string contains the empty one and
    // HasSubstr would pass whatever the reason said.
    if (*r.off == '\0') {
      EXPECT_EQ(binding.Off, "");
    } else {
      EXPECT_THAT(binding.Off, HasSubstr(r.off));
    }
  }
}

// Walks planTheme through its early returns, both frame attributes, a refusal by the system and
// missing entry points.
TEST(ThemePlan, FrameControlsAndMenusPerSystem) {
  DarkModeEntryPoints without133 = kAllEntryPoints;
  without133.AllowWindowDarkMode = false;
  // The expected values are written out as numbers and names instead of the header's constants, so
  // a changed constant is noticed here.
  const ThemePlan darkEverything{.DwmAttribute = 20,
                                 .DwmValue = 1,
                                 .ThemeName = "DarkMode_Explorer",
                                 .RefreshColourPolicy = true,
                                 .RefreshMenus = true,
                                 .AllowWindowDarkMode = true,
                                 .Invalidate = true};
  struct row {
    const char* name;
    ThemeRequest request;
    ThemePlan plan;
  };
  // Rows that expect {} want a wholly empty plan, without even a repaint. When applications are
  // refused dark mode, DwmValue stays 1 while the theme name turns to "Explorer" and the window
  // flag to false. With Frame off, the attribute is empty and DwmValue keeps its default of 0. In
  // the Wine row no entry point is bound and no answer is given, so dark stands: build 18362 takes
  // attribute 19 and the dark theme name, and the window flag stays empty.
  const row rows[] = {
      {"dark on a current system",
       {.Version = windows10(19045),
        .Bound = kAllEntryPoints,
        .Dark = true,
        .AppsUseDarkMode = true},
       darkEverything},
      {"light on a current system",
       {.Version = windows10(19045), .Bound = kAllEntryPoints, .Dark = false},
       {.DwmAttribute = 20,
        .DwmValue = 0,
        .ThemeName = "Explorer",
        .RefreshColourPolicy = true,
        .RefreshMenus = true,
        .AllowWindowDarkMode = false,
        .Invalidate = true}},
      {"the older attribute before build 18985",
       {.Version = windows10(18984),
        .Bound = kAllEntryPoints,
        .Dark = true,
        .AppsUseDarkMode = true},
       {.DwmAttribute = 19,
        .DwmValue = 1,
        .ThemeName = "DarkMode_Explorer",
        .RefreshColourPolicy = true,
        .RefreshMenus = true,
        .AllowWindowDarkMode = true,
        .Invalidate = true}},
      {"nothing before build 17763",
       {.Version = windows10(17134), .Bound = kAllEntryPoints, .Dark = true},
       {}},
      {"nothing for an unknown version", {.Version = std::nullopt, .Dark = true}, {}},
      {"nothing in high contrast",
       {.Version = windows10(19045), .Bound = kAllEntryPoints, .HighContrast = true, .Dark = true},
       {}},
      {"apps refused dark mode: light controls under a dark frame",
       {.Version = windows10(19045),
        .Bound = kAllEntryPoints,
        .Dark = true,
        .AppsUseDarkMode = false},
       {.DwmAttribute = 20,
        .DwmValue = 1,
        .ThemeName = "Explorer",
        .RefreshColourPolicy = true,
        .RefreshMenus = true,
        .AllowWindowDarkMode = false,
        .Invalidate = true}},
      {"menus only leave the frame alone",
       {.Version = windows10(19045),
        .Bound = kAllEntryPoints,
        .Dark = true,
        .AppsUseDarkMode = true,
        .Frame = false},
       {.ThemeName = "DarkMode_Explorer",
        .RefreshColourPolicy = true,
        .RefreshMenus = true,
        .AllowWindowDarkMode = true,
        .Invalidate = true}},
      {"no allow-for-window entry: the theme name and the repaint still happen",
       {.Version = windows10(19045), .Bound = without133, .Dark = true, .AppsUseDarkMode = true},
       {.DwmAttribute = 20,
        .DwmValue = 1,
        .ThemeName = "DarkMode_Explorer",
        .RefreshColourPolicy = true,
        .RefreshMenus = true,
        .Invalidate = true}},
      {"nothing bound (Wine): documented calls only, no entry point",
       {.Version = windows10(18362), .Bound = {}, .Dark = true},
       {.DwmAttribute = 19, .DwmValue = 1, .ThemeName = "DarkMode_Explorer", .Invalidate = true}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const ThemePlan plan = planTheme(r.request);
    // Compared field by field, though ThemePlan has an equality operator, so a failure shows which
    // step of the plan is wrong.
    EXPECT_EQ(plan.DwmAttribute, r.plan.DwmAttribute);
    EXPECT_EQ(plan.DwmValue, r.plan.DwmValue);
    EXPECT_EQ(plan.ThemeName, r.plan.ThemeName);
    EXPECT_EQ(plan.RefreshColourPolicy, r.plan.RefreshColourPolicy);
    EXPECT_EQ(plan.RefreshMenus, r.plan.RefreshMenus);
    // Compares optionals, so a flag that is not passed at all is told apart from one passed as
    // false.
    EXPECT_EQ(plan.AllowWindowDarkMode, r.plan.AllowWindowDarkMode);
    EXPECT_EQ(plan.Invalidate, r.plan.Invalidate);
  }
}

}  // namespace
}  // namespace fenro::w32
