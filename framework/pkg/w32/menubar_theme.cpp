/*
 * Makes the themed menu bar's choices as plain functions of their arguments, with no system calls
 * and no state kept between calls. Defaults are filled in first, and the look functions then pair
 * a brush with a text colour for an item's state. Hover and size tracking compare a new value with
 * the previous one, which the caller has to store and pass back. The remaining functions convert
 * and test coordinates.
 */
#include "framework/pkg/w32/menubar_theme.hpp"

namespace fenro::w32 {

// Only an absent colour is replaced: an explicit 0, which is black, stays.
MenuBarColours withMenuBarDefaults(const MenuBarColours& colours) {
  return MenuBarColours{
      .TitleBarBackground = colours.TitleBarBackground.value_or(0x1A1919),
      .TitleBarText = colours.TitleBarText.value_or(0xDEDEDE),
      .MenuBarBackground = colours.MenuBarBackground.value_or(0x212121),
      .MenuHoverBackground = colours.MenuHoverBackground.value_or(0x303030),
      .MenuHoverText = colours.MenuHoverText.value_or(0xDEDEDE),
      .MenuSelectedBackground = colours.MenuSelectedBackground.value_or(0x303030),
      .MenuSelectedText = colours.MenuSelectedText.value_or(0xDEDEDE),
  };
}

MenuBarColours builtInDarkMenuBar() {
  return MenuBarColours{
      .TitleBarBackground = 0x2D2D2D,
      .TitleBarText = 0xDEDEDE,
      .MenuBarBackground = 0x212121,
      .MenuHoverBackground = 0x303030,
      .MenuHoverText = 0xDEDEDE,
      .MenuSelectedBackground = 0x303030,
      .MenuSelectedText = 0xDEDEDE,
  };
}

// With both bits set (0x41) the first test wins and the item looks hovered. The fallback of 0
// matters only for colours that skipped withMenuBarDefaults, whose text would come out black.
menuBarLook barItemLook(const MenuBarColours& colours, std::uint32_t itemState) {
  if ((itemState & kItemHotLight) != 0) {
    return {menuBarBrush::hover, colours.MenuHoverText.value_or(0)};
  }
  if ((itemState & kItemSelected) != 0) {
    return {menuBarBrush::selected, colours.MenuSelectedText.value_or(0)};
  }
  return {menuBarBrush::menuBar, colours.TitleBarText.value_or(0)};
}

menuBarLook ownerDrawnItemLook(const MenuBarColours& colours, std::uint32_t itemState) {
  if ((itemState & kItemSelected) != 0) {
    return {menuBarBrush::selected, colours.MenuSelectedText.value_or(0)};
  }
  // The resting background here is the title bar's brush, unlike the two bar item functions, which
  // use the menu bar's.
  return {menuBarBrush::titleBar, colours.TitleBarText.value_or(0)};
}

menuBarLook paintedItemLook(const MenuBarColours& colours, bool hovered) {
  if (hovered) return {menuBarBrush::hover, colours.MenuHoverText.value_or(0)};
  return {menuBarBrush::menuBar, colours.TitleBarText.value_or(0)};
}

std::uint32_t barItemTextFlags(bool maximised, bool noVCenter) {
  return maximised && noVCenter ? kBarTextFlagsNoVCenter : kBarTextFlags;
}

bool barItemUsesBarFont(bool maximised, std::uint32_t drawFlags) {
  constexpr std::uint32_t kBoth = 0x800 | 0x200;
  // Comparing with kBoth demands both bits and ignores others: 0xA01 passes, 0x800 alone does not.
  return maximised && (drawFlags == 0 || (drawFlags & kBoth) == kBoth);
}

// Outside the bar counts as item -1, whatever the third argument says. Going from item 1 to
// outside gives {-1, true}; passing that -1 back on the next move outside gives {-1, false}, so
// the bar is not repainted again.
hoverChange hoverAfterMove(std::int64_t hovered, bool insideBar, std::int64_t itemUnderPoint) {
  const std::int64_t now = insideBar ? itemUnderPoint : -1;
  if (now == hovered) return {hovered, false};
  return {now, true};
}

// Right and bottom edges count too, unlike in the system's PtInRect, so two rectangles sharing an
// edge both hold the points on it.
bool pointInRect(const RECT& rect, POINT point) {
  return point.X >= rect.Left && point.X <= rect.Right && point.Y >= rect.Top &&
         point.Y <= rect.Bottom;
}

bool coversMonitor(const RECT& window, const RECT& monitor) {
  return window == monitor;
}

RECT toWindowCoordinates(const RECT& screen, const RECT& window) {
  return RECT{screen.Left - window.Left, screen.Top - window.Top, screen.Right - window.Left,
              screen.Bottom - window.Top};
}

// Restoring after minimising (0 after 1) counts as a change, so the caller must record kind 1 as
// well, though it repaints nothing itself.
bool sizeChangeRepaintsBar(std::uint64_t kind, std::uint64_t lastKind) {
  return (kind == 0 || kind == 2) && kind != lastKind;
}

POINT pointFromLParam(std::int64_t lParam) {
  const auto bits = static_cast<std::uint64_t>(lParam);
  // The 16-bit casts bring back the sign: 0xF894 becomes -1900, not 63636, as needed on monitors
  // left of or above the primary one.
  return POINT{static_cast<std::int16_t>(bits & 0xFFFF),
               static_cast<std::int16_t>((bits >> 16) & 0xFFFF)};
}

std::int64_t lParamFromPoint(POINT point) {
  // Cutting each value to 16 bits first keeps a negative x from spilling into y's half: (-1900,
  // 40) packs to 0x0028F894. Coordinates outside -32768 to 32767 wrap and do not survive the round
  // trip.
  const auto x = static_cast<std::uint16_t>(point.X);
  const auto y = static_cast<std::uint16_t>(point.Y);
  return static_cast<std::int64_t>((static_cast<std::uint32_t>(y) << 16) | x);
}

}  // namespace fenro::w32
