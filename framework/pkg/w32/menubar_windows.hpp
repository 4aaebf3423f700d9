#pragma once

// The themed menu bar: a window's menu bar painted in a theme's colours in place of the system's,
// through the undocumented messages the system sends the owner of a menu bar (0x91 draw the bar,
// 0x92 draw one item, 0x94 measure one item), with extra painting and hover tracking of its own
// for maximised windows. Only systems whose theme entry points are bound send those messages and
// honour the menus' theme; elsewhere (older systems, Wine) a window gets no theme and the system
// paints its bar. Everything runs on the window's thread, inside its procedure.

#include <windows.h>

#include <utility>

#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/menubar_theme.hpp"

namespace fenro::w32 {

inline constexpr UINT kMessageDrawMenuBar = 0x91;
inline constexpr UINT kMessageDrawMenuBarItem = 0x92;
inline constexpr UINT kMessageMeasureMenuBarItem = 0x94;
inline constexpr UINT_PTR kMenuBarHoverTimer = 1001;

// Whether a window may have a themed menu bar here: Windows 10 build 17763 or later, outside high
// contrast, with the theme's entry points bound.
[[nodiscard]] bool MenuBarThemingAvailable();

class MenuBarTheme {
 public:
  explicit MenuBarTheme(MenuBarColours colours) : colours_(colours) {}

  // Fills the unset colours with their defaults and makes the brushes.
  void Init();
  // The bar and every submenu get the bar's background.
  void SetMenuBackground(HMENU menu) const;

  [[nodiscard]] const MenuBarColours& Colours() const { return colours_; }
  [[nodiscard]] HBRUSH brush(menuBarBrush which) const;
  UINT_PTR lastSizeWParam = 0;

 private:
  MenuBarColours colours_;
  UniqueBrush titleBar_;
  UniqueBrush menuBar_;
  UniqueBrush hover_;
  UniqueBrush selected_;
};

// Takes the system's menu-bar background back (a null brush) for the bar and its submenus.
void ResetMenuBackground(HMENU menu);

// A window's procedure calls this first for every message; when it answers handled, the window
// returns the result at once. Without a theme it handles nothing.
[[nodiscard]] std::pair<bool, LRESULT> MenuBarWndProc(HWND window, UINT message, WPARAM wParam,
                                                      LPARAM lParam, MenuBarTheme* theme);
// Paints the bar area over what the system drew.
void paintDarkMenuBar(HWND window, MenuBarTheme& theme);
// Draws the bar items' texts, and the hovered item's background.
void drawMenuBarText(HWND window, HDC dc, const MENUBARINFO& bar, MenuBarTheme& theme);

}  // namespace fenro::w32
