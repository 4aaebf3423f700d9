/*
 * Decides theming from plain values, so that each rule can be tested without a window. The version
 * gates come first: decideDarkModeBinding uses them to choose the entry points that may be called,
 * and planTheme takes that choice in its request and turns it into a list of steps.
 */
#include "framework/pkg/w32/theme.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

namespace fenro::w32 {

bool SupportsThemes(const std::optional<WindowsVersionInfo>& version) {
  return IsWindowsVersionAtLeast(version, 10, 0, kBuildThemes);
}

bool SupportsCustomThemes(const std::optional<WindowsVersionInfo>& version) {
  return IsWindowsVersionAtLeast(version, 10, 0, kBuildThemes);
}

bool SupportsImmersiveDarkMode(const std::optional<WindowsVersionInfo>& version) {
  return IsWindowsVersionAtLeast(version, 10, 0, kBuildImmersiveDarkMode);
}

bool SupportsBackdropTypes(const std::optional<WindowsVersionInfo>& version) {
  return IsWindowsVersionAtLeast(version, 10, 0, kBuildBackdropTypes);
}

bool SupportsThemes() {
  return SupportsThemes(WindowsVersion());
}

bool SupportsCustomThemes() {
  return SupportsCustomThemes(WindowsVersion());
}

bool SupportsImmersiveDarkMode() {
  return SupportsImmersiveDarkMode(WindowsVersion());
}

bool SupportsBackdropTypes() {
  return SupportsBackdropTypes(WindowsVersion());
}

// The version is judged before the lookup result, so an old system is reported as too old even
// when uxtheme.dll failed to load as well.
DarkModeBinding decideDarkModeBinding(const std::optional<WindowsVersionInfo>& version,
                                      const Result<DarkModeEntryPoints>& found) {
  if (!version) return {.Off = "the Windows version is unknown"};
  if (!SupportsThemes(version)) {
    return {.Off = fmt::format("dark mode needs Windows 10.0.{} or later, this is {}.{}.{}",
                               kBuildThemes, version->Major, version->Minor, version->Build)};
  }
  if (!found) return {.Off = found.error().Text()};

  std::vector<std::uint16_t> missing;
  if (!found->AllowWindowDarkMode) missing.push_back(kOrdinalAllowWindowDarkMode);
  if (!found->AppsUseDarkMode) missing.push_back(kOrdinalAppsUseDarkMode);
  if (!found->SetAppMode) missing.push_back(kOrdinalSetAppMode);
  if (!found->RefreshMenus) missing.push_back(kOrdinalRefreshMenus);
  if (!missing.empty()) {
    // The separator repeats the number sign: with 133 and 135 missing the text ends in "#133,
    // #135".
    return {.Off = fmt::format("uxtheme.dll has no dark-mode entry point #{}",
                               fmt::join(missing, ", #"))};
  }
  DarkModeBinding binding{.Bound = *found};
  // Entry 104 is the one that may be absent: the others stay bound, yet Off gets a reason. A
  // filled Off therefore does not mean that nothing is bound.
  if (!found->RefreshColourPolicy) {
    binding.Off = fmt::format("uxtheme.dll has no entry point #{}", kOrdinalRefreshColourPolicy);
  }
  return binding;
}

ThemePlan planTheme(const ThemeRequest& request) {
  if (!SupportsThemes(request.Version) || request.HighContrast) return {};
  ThemePlan plan;
  if (request.Frame) {
    // Build 18984 gets attribute 19, build 18985 gets 20.
    plan.DwmAttribute = SupportsImmersiveDarkMode(request.Version)
                            ? kDwmImmersiveDarkMode
                            : kDwmImmersiveDarkModeBefore18985;
    plan.DwmValue = request.Dark ? 1 : 0;
  }
  bool dark = request.Dark;
  // Runs after the frame was planned from request.Dark, so a refusal changes only the controls and
  // menus. An answer of none is not equal to false and leaves dark as asked.
  if (dark && request.Bound.AppsUseDarkMode && request.AppsUseDarkMode == false) dark = false;
  plan.ThemeName = dark ? kDarkThemeName : kLightThemeName;
  plan.RefreshColourPolicy = request.Bound.RefreshColourPolicy;
  plan.RefreshMenus = request.Bound.RefreshMenus;
  // Without the entry point the field stays empty, which means no call at all and differs from a
  // call passing false.
  if (request.Bound.AllowWindowDarkMode) plan.AllowWindowDarkMode = dark;
  plan.Invalidate = true;
  return plan;
}

}  // namespace fenro::w32
