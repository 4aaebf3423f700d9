#pragma once

// The user's theme settings as the system keeps them (application and system dark mode, high
// contrast, the accent colour), and dark or light theming of windows: the DWM frame, the themed
// controls and menus through uxtheme's undocumented dark-mode entry points, caption colours and the
// translucent backdrop fallback.
//
// The dark-mode entry points are bound once, at the first theming call or at InitTheme, whichever
// comes first; binding also allows the application dark mode. Where they cannot be bound (an older
// Windows, or Wine, whose uxtheme.dll lacks them and exports another procedure under one of their
// numbers) each is skipped, and one log line says why. Theming runs on the window's thread.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/logging/logger.hpp"
#include "framework/pkg/w32/theme.hpp"

namespace fenro::w32 {

// Whether applications are to use dark mode; false when the setting cannot be read.
[[nodiscard]] bool IsCurrentlyDarkMode();
// Whether the system (taskbar, notification area) is dark; false when it cannot be read.
[[nodiscard]] bool IsSystemCurrentlyDarkMode();
// Whether a high-contrast theme is on; false when the system cannot say.
[[nodiscard]] bool IsCurrentlyHighContrastMode();

// The accent colour as "rgb(r,g,b)".
[[nodiscard]] Result<std::string> GetAccentColor();
// An accent value of the form 0xAABBGGRR as "rgb(r,g,b)".
[[nodiscard]] std::string accentColorText(std::uint32_t value);

// Binds the dark-mode entry points now, if no theming call has yet, and logs to `logger`, once for
// the process, when some or all of them are left out. Until a logger is given that line waits.
void InitTheme(logging::Logger logger);
// What binding decided for this process.
[[nodiscard]] const DarkModeBinding& DarkModeEntryPointsBound();

// The dark-mode entry points; each does nothing when binding left it out.
// Allows or refuses dark controls for one window; allow it before SetTheme(window, true).
void uxthemeAllowWindowDarkMode(HWND window, bool allow);
// Whether the system lets applications use dark mode; none when the entry point is not bound.
[[nodiscard]] std::optional<bool> uxthemeAppsUseDarkMode();
// The application's dark-mode preference (1 allows dark); binding sets 1.
void uxthemeSetAppMode(int mode);
// Makes menus pick up the current theme.
void uxthemeRefreshMenus();
// Refreshes the system's immersive colour policy.
void uxthemeRefreshColourPolicy();

// Dark or light frame, controls and menus for a window. Nothing below build 17763 or in high
// contrast.
void SetTheme(HWND window, bool dark);
// The window's control and menu theme only.
void SetMenuTheme(HWND window, bool dark);

// Caption colours (COLORREF 0x00BBGGRR, see rgb in window_windows.hpp); the system ignores them
// before build 22000, and the results are ignored here.
void SetTitleBarColour(HWND window, COLORREF colour);
void SetTitleTextColour(HWND window, COLORREF colour);
void SetBorderColour(HWND window, COLORREF colour);

// The blurred backdrop for systems without backdrop types (before build 22621): the accent policy
// "blur behind". Nothing where the system lacks SetWindowCompositionAttribute.
void EnableTranslucency(HWND window);

}  // namespace fenro::w32
