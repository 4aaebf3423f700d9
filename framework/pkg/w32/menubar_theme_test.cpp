#include "framework/pkg/w32/menubar_theme.hpp"

#include <gtest/gtest.h>

namespace fenro::w32 {
namespace {

TEST(MenuBarTheme, UnsetColoursTakeTheirDefaultsAndSetOnesStay) {
  MenuBarColours custom;
  custom.MenuBarBackground = 0x112233;
  custom.MenuHoverText = 0x0000FF;
  const MenuBarColours filled = withMenuBarDefaults(custom);
  EXPECT_EQ(filled.TitleBarBackground, 0x1A1919u);
  EXPECT_EQ(filled.TitleBarText, 0xDEDEDEu);
  EXPECT_EQ(filled.MenuBarBackground, 0x112233u);
  EXPECT_EQ(filled.MenuHoverBackground, 0x303030u);
  EXPECT_EQ(filled.MenuHoverText, 0x0000FFu);
  EXPECT_EQ(filled.MenuSelectedBackground, 0x303030u);
  EXPECT_EQ(filled.MenuSelectedText, 0xDEDEDEu);
  // The window's built-in dark theme sets everything itself, its title bar darker than the default.
  EXPECT_EQ(withMenuBarDefaults(builtInDarkMenuBar()), builtInDarkMenuBar());
  EXPECT_EQ(builtInDarkMenuBar().TitleBarBackground, 0x2D2D2Du);
}

TEST(MenuBarTheme, EachItemStateGetsItsBrushAndText) {
  MenuBarColours c;
  c.TitleBarText = 1;
  c.MenuHoverText = 2;
  c.MenuSelectedText = 3;
  c = withMenuBarDefaults(c);
  struct row {
    const char* name;
    std::uint32_t state;
    menuBarLook bar;
    menuBarLook ownerDrawn;
  };
  const row rows[] = {
      {"plain", 0, {menuBarBrush::menuBar, 1}, {menuBarBrush::titleBar, 1}},
      {"selected", kItemSelected, {menuBarBrush::selected, 3}, {menuBarBrush::selected, 3}},
      {"hot", kItemHotLight, {menuBarBrush::hover, 2}, {menuBarBrush::titleBar, 1}},
      // Hot wins over selected on the bar; owner-drawn items know no hot state.
      {"hot and selected",
       kItemHotLight | kItemSelected,
       {menuBarBrush::hover, 2},
       {menuBarBrush::selected, 3}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(barItemLook(c, r.state), r.bar);
    EXPECT_EQ(ownerDrawnItemLook(c, r.state), r.ownerDrawn);
  }
  EXPECT_EQ(paintedItemLook(c, true), (menuBarLook{menuBarBrush::hover, 2}));
  EXPECT_EQ(paintedItemLook(c, false), (menuBarLook{menuBarBrush::menuBar, 1}));
}

TEST(MenuBarTheme, TextFlagsAndFontFollowTheWindowState) {
  EXPECT_EQ(barItemTextFlags(false, false), 0x25u);
  EXPECT_EQ(barItemTextFlags(false, true), 0x25u);
  EXPECT_EQ(barItemTextFlags(true, false), 0x25u);
  EXPECT_EQ(barItemTextFlags(true, true), 0x21u);

  EXPECT_TRUE(barItemUsesBarFont(true, 0));
  EXPECT_TRUE(barItemUsesBarFont(true, 0xA00));
  EXPECT_TRUE(barItemUsesBarFont(true, 0xA01));
  EXPECT_FALSE(barItemUsesBarFont(true, 0x800));
  EXPECT_FALSE(barItemUsesBarFont(true, 0x200));
  EXPECT_FALSE(barItemUsesBarFont(false, 0));
}

TEST(MenuBarTheme, HoverChangesInvalidateOncePerChange) {
  // Moving from the first item to the second: 0, then 1; moving within an item changes nothing.
  hoverChange h = hoverAfterMove(-1, true, 0);
  EXPECT_EQ(h, (hoverChange{0, true}));
  h = hoverAfterMove(h.Hovered, true, 0);
  EXPECT_EQ(h, (hoverChange{0, false}));
  h = hoverAfterMove(h.Hovered, true, 1);
  EXPECT_EQ(h, (hoverChange{1, true}));
  // Leaving the bar clears it once.
  h = hoverAfterMove(h.Hovered, false, 1);
  EXPECT_EQ(h, (hoverChange{-1, true}));
  EXPECT_EQ(hoverAfterMove(-1, false, 0), (hoverChange{-1, false}));
  // A gap between items inside the bar is no item.
  EXPECT_EQ(hoverAfterMove(2, true, -1), (hoverChange{-1, true}));
}

TEST(MenuBarTheme, GeometryOnEveryMonitor) {
  // A monitor left of the primary one: negative screen coordinates behave the same.
  const RECT bar{-1900, 30, -900, 50};
  EXPECT_TRUE(pointInRect(bar, POINT{-1900, 30}));
  EXPECT_TRUE(pointInRect(bar, POINT{-900, 50}));
  EXPECT_FALSE(pointInRect(bar, POINT{-899, 40}));
  EXPECT_EQ(toWindowCoordinates(bar, RECT{-1920, 0, -0, 1080}), (RECT{20, 30, 1020, 50}));
  // Mouse points in a long parameter are signed 16-bit values.
  EXPECT_EQ(pointFromLParam(lParamFromPoint(POINT{-1900, 40})), (POINT{-1900, 40}));
  EXPECT_EQ(pointFromLParam(0xFFFF0010), (POINT{16, -1}));

  EXPECT_TRUE(coversMonitor(RECT{0, 0, 1280, 800}, RECT{0, 0, 1280, 800}));
  EXPECT_FALSE(coversMonitor(RECT{0, 0, 1280, 799}, RECT{0, 0, 1280, 800}));
}

TEST(MenuBarTheme, OnlyAChangeToRestoredOrMaximisedRepaintsTheBar) {
  EXPECT_TRUE(sizeChangeRepaintsBar(2, 0));
  EXPECT_FALSE(sizeChangeRepaintsBar(2, 2));
  EXPECT_TRUE(sizeChangeRepaintsBar(0, 2));
  EXPECT_TRUE(sizeChangeRepaintsBar(0, 1));
  EXPECT_FALSE(sizeChangeRepaintsBar(1, 0));  // minimised
}

}  // namespace
}  // namespace fenro::w32
