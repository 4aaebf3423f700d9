#pragma once

// What dark or light theming does to a window on a given system, decided without touching one: the
// version gates, which undocumented dark-mode entry points may be bound, and the steps SetTheme and
// SetMenuTheme take. theme_windows.hpp carries the steps out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/w32/version.hpp"

namespace fenro::w32 {

// Dark-mode theming and custom caption colours: Windows 10 build 17763.
[[nodiscard]] bool SupportsThemes(const std::optional<WindowsVersionInfo>& version);
[[nodiscard]] bool SupportsCustomThemes(const std::optional<WindowsVersionInfo>& version);
// The immersive dark-mode attribute took its final number in build 18985.
[[nodiscard]] bool SupportsImmersiveDarkMode(const std::optional<WindowsVersionInfo>& version);
// The system backdrop attribute: build 22621.
[[nodiscard]] bool SupportsBackdropTypes(const std::optional<WindowsVersionInfo>& version);
// The same gates for the running system.
[[nodiscard]] bool SupportsThemes();
[[nodiscard]] bool SupportsCustomThemes();
[[nodiscard]] bool SupportsImmersiveDarkMode();
[[nodiscard]] bool SupportsBackdropTypes();

// The ordinals of uxtheme.dll's dark-mode entry points.
inline constexpr std::uint16_t kOrdinalAllowWindowDarkMode = 133;
inline constexpr std::uint16_t kOrdinalAppsUseDarkMode = 132;
inline constexpr std::uint16_t kOrdinalSetAppMode = 135;
inline constexpr std::uint16_t kOrdinalRefreshMenus = 136;
inline constexpr std::uint16_t kOrdinalRefreshColourPolicy = 104;

// DWM window attributes, each set with a 4-byte value.
inline constexpr std::uint32_t kDwmImmersiveDarkMode = 20;
inline constexpr std::uint32_t kDwmImmersiveDarkModeBefore18985 = 19;
inline constexpr std::uint32_t kDwmBorderColour = 34;
inline constexpr std::uint32_t kDwmCaptionColour = 35;
inline constexpr std::uint32_t kDwmCaptionTextColour = 36;
inline constexpr std::uint32_t kDwmSystemBackdropType = 38;

// One flag per dark-mode entry point: found in uxtheme.dll, or bound for calling.
struct DarkModeEntryPoints {
  bool AllowWindowDarkMode = false;  // 133
  bool AppsUseDarkMode = false;      // 132
  bool SetAppMode = false;           // 135
  bool RefreshMenus = false;         // 136
  bool RefreshColourPolicy = false;  // 104

  friend bool operator==(const DarkModeEntryPoints&, const DarkModeEntryPoints&) = default;
};

struct DarkModeBinding {
  // Only these may be called.
  DarkModeEntryPoints Bound;
  // Why some or all are left out, for the one log line that says so; empty when all are bound.
  std::string Off;
};

// Which entry points to bind, from the version and what uxtheme.dll was found to export (or the
// error of loading it). The ordinals are one set that only Windows 10 from build 17763 exports: a
// system that lacks any of 132, 133, 135 and 136 is not that system, and its 104, if any, is some
// other procedure, so nothing is bound there.
[[nodiscard]] DarkModeBinding decideDarkModeBinding(
    const std::optional<WindowsVersionInfo>& version, const Result<DarkModeEntryPoints>& found);

inline constexpr std::string_view kDarkThemeName = "DarkMode_Explorer";
inline constexpr std::string_view kLightThemeName = "Explorer";

struct ThemeRequest {
  std::optional<WindowsVersionInfo> Version;
  DarkModeEntryPoints Bound;
  bool HighContrast = false;
  bool Dark = false;
  // The answer of the apps-use-dark-mode entry point, asked only when it is bound and dark is
  // wanted; none otherwise.
  std::optional<bool> AppsUseDarkMode;
  // SetTheme sets the frame too; SetMenuTheme only the control and menu theme.
  bool Frame = true;
};

// The calls a theming request makes, in this order. An empty plan does nothing.
struct ThemePlan {
  std::optional<std::uint32_t> DwmAttribute;  // the frame's dark-mode attribute, set to DwmValue
  std::uint32_t DwmValue = 0;
  std::string_view ThemeName;  // empty: no theme set, and nothing after it either
  bool RefreshColourPolicy = false;
  bool RefreshMenus = false;
  std::optional<bool> AllowWindowDarkMode;  // the flag passed, when it is called
  bool Invalidate = false;

  friend bool operator==(const ThemePlan&, const ThemePlan&) = default;
};

// Before build 17763 nothing is applied. Nor in high contrast: its themes bring their own colours,
// which a dark frame or dark controls would hide. The frame follows the dark flag as asked; the
// controls and menus stay light when the system refuses applications dark mode.
[[nodiscard]] ThemePlan planTheme(const ThemeRequest& request);

}  // namespace fenro::w32
