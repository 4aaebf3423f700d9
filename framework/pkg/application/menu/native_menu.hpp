#pragma once

// The decisions of the Windows menus that need no system: what each native builder does, the text
// of a native item, where a popup opens, the client point of a page's context-menu request and the
// menu-bar theme of a window.
// Portable, so that cases Wine cannot show (another DPI, a work area's edge) are tested from
// tables.

#include <cstdint>
#include <optional>
#include <string>

#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/application/window/webview_window_options.hpp"
#include "framework/pkg/w32/menubar_theme.hpp"

namespace fenro::application::nativemenu {

// A Win32Menu numbers its entries from here on (the first is 0x8401) at every build; a command
// arrives as the low 16 bits of its message, so the last id that can be clicked is 0xFFFF.
inline constexpr std::int64_t kFirstCommandBase = 0x8400;

// The native builders: a window's menu bar, a popup (a context menu, the tray's menu) and the
// Menu's own native form (windowsMenu), which nothing shows.
enum class menuBuilder { menuBar, popup, menuCounterpart };

// What a builder does besides appending the items; Wine cannot tell the kinds of menus apart, so
// the rules are tested here.
struct builderRules {
  // CreatePopupMenu rather than CreateMenu, for the menu itself and for its submenus.
  bool popupMenu = false;
  bool popupSubmenus = false;
  // The entries are numbered from here + 1 at every build.
  std::int64_t commandBase = kFirstCommandBase;
  // Checkbox ids and radio groups are kept, and the radio marks set again from the model after
  // every build.
  bool keepsCheckMarks = true;
  // A hidden item with an accelerator loses its binding only when it also has a callback.
  bool unbindsHiddenOnlyWithCallback = false;
};
[[nodiscard]] builderRules rulesOf(menuBuilder builder);

// The label, and a tab and the accelerator's text when the item has one ("Undo\tCtrl+Z").
[[nodiscard]] std::string itemText(const MenuItem& item);

// TPM_BOTTOMALIGN and TPM_RIGHTALIGN.
inline constexpr std::uint32_t kBottomAlign = 0x20;
inline constexpr std::uint32_t kRightAlign = 0x8;

struct popupPlacement {
  std::uint32_t Flags = 0;
  std::int32_t X = 0;
  friend bool operator==(const popupPlacement&, const popupPlacement&) = default;
};
// Where a popup opens at screen x: above the point unless it is a context menu, and right-aligned
// 10 pixels inside the work area's right edge when the point is within 200 pixels of it.
[[nodiscard]] popupPlacement placePopup(std::int32_t x, std::int32_t workAreaRight,
                                        bool contextMenu);

// The farthest a context menu's client point lies from the client origin, either way: the page
// gives the point, and what the window's screen origin adds to it must not overflow either.
inline constexpr std::int64_t kMaxContextMenuClientCoordinate = std::int64_t{1} << 30;

// A page point (CSS pixels) in client pixels: times the page zoom (0 or less, or not finite, counts
// as 1), rounded half away from zero, then times the window's DPI over 96, truncated; each step
// held within kMaxContextMenuClientCoordinate.
[[nodiscard]] std::pair<std::int32_t, std::int32_t> contextMenuClientPoint(std::int64_t x,
                                                                           std::int64_t y,
                                                                           double zoom,
                                                                           unsigned dpi);

struct menuBarChoice {
  w32::MenuBarColours Colours;
  // What the window logs at debug level as it installs them.
  std::string Message;
};
// The menu-bar theme of a window in the given mode: its options' custom colours for the mode, or
// the built-in dark colours in dark mode; none in light mode without custom colours.
[[nodiscard]] std::optional<menuBarChoice> menuBarThemeFor(const WebviewWindowOptions& options,
                                                           bool dark);

}  // namespace fenro::application::nativemenu
