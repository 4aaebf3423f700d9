#pragma once

// The themed menu bar's decisions that need no system: the colours of a theme with their defaults,
// which colours a bar item gets in which state, the text flags and font, and the hover tracking of
// a maximised window. menubar_windows.hpp paints with them.

#include <cstdint>
#include <optional>

#include "framework/pkg/w32/geometry.hpp"

namespace fenro::w32 {

// Colours are COLORREF values, 0x00BBGGRR; an absent one takes its default.
struct MenuBarColours {
  std::optional<std::uint32_t> TitleBarBackground;
  std::optional<std::uint32_t> TitleBarText;
  std::optional<std::uint32_t> MenuBarBackground;
  std::optional<std::uint32_t> MenuHoverBackground;
  std::optional<std::uint32_t> MenuHoverText;
  std::optional<std::uint32_t> MenuSelectedBackground;
  std::optional<std::uint32_t> MenuSelectedText;
  friend bool operator==(const MenuBarColours&, const MenuBarColours&) = default;
};

// Every colour set: the given ones, the defaults for the rest.
[[nodiscard]] MenuBarColours withMenuBarDefaults(const MenuBarColours& colours);
// A window's own dark colours when its options name none.
[[nodiscard]] MenuBarColours builtInDarkMenuBar();

// The brush a painted part is filled with.
enum class menuBarBrush { titleBar, menuBar, hover, selected };

struct menuBarLook {
  menuBarBrush Background;
  std::uint32_t Text;
  friend bool operator==(const menuBarLook&, const menuBarLook&) = default;
};

// Item states of DRAWITEMSTRUCT.
inline constexpr std::uint32_t kItemSelected = 0x1;   // ODS_SELECTED
inline constexpr std::uint32_t kItemHotLight = 0x40;  // ODS_HOTLIGHT

// A bar item the system asks to draw (0x92): hot first, then selected, else the bar's own look.
// `colours` has its defaults filled.
[[nodiscard]] menuBarLook barItemLook(const MenuBarColours& colours, std::uint32_t itemState);
// An owner-drawn item (WM_DRAWITEM).
[[nodiscard]] menuBarLook ownerDrawnItemLook(const MenuBarColours& colours,
                                             std::uint32_t itemState);
// A bar item painted over the system's drawing (maximised windows).
[[nodiscard]] menuBarLook paintedItemLook(const MenuBarColours& colours, bool hovered);

// DT_CENTER | DT_VCENTER | DT_SINGLELINE, and the same without DT_VCENTER.
inline constexpr std::uint32_t kBarTextFlags = 0x25;
inline constexpr std::uint32_t kBarTextFlagsNoVCenter = 0x21;
// The text flags of a bar item; without vertical centring only for a maximised window when the
// test switch FENRO_TEST_NO_VCENTER is exactly "1" (`noVCenter`).
[[nodiscard]] std::uint32_t barItemTextFlags(bool maximised, bool noVCenter);
// Whether a bar item of a maximised window is drawn in the bar's own font: the record's flags are
// 0 or carry both 0x800 and 0x200.
[[nodiscard]] bool barItemUsesBarFont(bool maximised, std::uint32_t drawFlags);

// What a pointer move over a maximised window does to the hovered item (-1 for none).
struct hoverChange {
  std::int64_t Hovered = -1;
  bool Invalidate = false;
  friend bool operator==(const hoverChange&, const hoverChange&) = default;
};
// `itemUnderPoint` is the first item whose rectangle holds the point, -1 for none; it is only
// read when the point lies in the bar.
[[nodiscard]] hoverChange hoverAfterMove(std::int64_t hovered, bool insideBar,
                                         std::int64_t itemUnderPoint);

// Whether the point lies in the rectangle, the edges counted as inside.
[[nodiscard]] bool pointInRect(const RECT& rect, POINT point);
// Whether the window rectangle equals the monitor's on all four edges.
[[nodiscard]] bool coversMonitor(const RECT& window, const RECT& monitor);
// A rectangle in screen coordinates made relative to the window's top-left corner.
[[nodiscard]] RECT toWindowCoordinates(const RECT& screen, const RECT& window);
// A WM_SIZE kind (0 restored, 2 maximised) that repaints the bar: one of those two, and a change.
[[nodiscard]] bool sizeChangeRepaintsBar(std::uint64_t kind, std::uint64_t lastKind);

// The signed x and y of a mouse message's long parameter (low and high 16 bits).
[[nodiscard]] POINT pointFromLParam(std::int64_t lParam);
// A screen point packed for a posted mouse message: x in the low, y in the high 16 bits.
[[nodiscard]] std::int64_t lParamFromPoint(POINT point);

}  // namespace fenro::w32
