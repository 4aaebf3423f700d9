/*
 * Works out how a native menu should look and where it opens from the arguments alone, keeping no
 * state between calls. Builders ask for their rules and item texts, a popup's position may pass
 * through the client-point scaling and the edge placement, and a window's menu bar gets its
 * colours and a log message together.
 */
#include "framework/pkg/application/menu/native_menu.hpp"

#include <algorithm>
#include <cmath>

namespace fenro::application::nativemenu {

std::string itemText(const MenuItem& item) {
  if (!item.Accelerator()) return item.Label();
  return item.Label() + "\t" + item.Accelerator()->String();
}

// Fields a case does not name keep the struct's defaults, so the bar and the popup both number
// from 0x8400 and keep check marks.
builderRules rulesOf(menuBuilder builder) {
  switch (builder) {
    case menuBuilder::menuBar:
      return {.popupMenu = false, .popupSubmenus = false};
    case menuBuilder::popup:
      return {.popupMenu = true, .popupSubmenus = true};
    case menuBuilder::menuCounterpart:
      return {.popupMenu = true,
              .popupSubmenus = false,
              .commandBase = 0,
              .keepsCheckMarks = false,
              .unbindsHiddenOnlyWithCallback = true};
  }
  return {};
}

popupPlacement placePopup(std::int32_t x, std::int32_t workAreaRight, bool contextMenu) {
  popupPlacement placed{contextMenu ? 0u : kBottomAlign, x};
  // The comparison is strict: with a right edge of 1280, x 1080 stays put while 1081 becomes 1270,
  // right-aligned.
  if (x > workAreaRight - 200) {
    placed.Flags |= kRightAlign;
    placed.X = workAreaRight - 10;
  }
  return placed;
}

std::pair<std::int32_t, std::int32_t> contextMenuClientPoint(std::int64_t x, std::int64_t y,
                                                             double zoom, unsigned dpi) {
  // Written as a negated comparison so that NaN, which compares false, also falls back to 1.
  if (!(zoom > 0) || !std::isfinite(zoom)) zoom = 1;
  auto scaled = [&](std::int64_t v) {
    constexpr auto limit = static_cast<double>(kMaxContextMenuClientCoordinate);
    // Clamping comes before the integer cast, because casting a double outside the integer's range
    // is undefined. It also keeps the product with any 32-bit DPI inside 64 bits.
    const double zoomed = std::clamp(std::round(static_cast<double>(v) * zoom), -limit, limit);
    const std::int64_t client =
        static_cast<std::int64_t>(zoomed) * static_cast<std::int64_t>(dpi) / 96;
    return static_cast<std::int32_t>(
        std::clamp(client, -kMaxContextMenuClientCoordinate, kMaxContextMenuClientCoordinate));
  };
  return {scaled(x), scaled(y)};
}

std::optional<menuBarChoice> menuBarThemeFor(const WebviewWindowOptions& options, bool dark) {
  const std::shared_ptr<ThemeSettings>& custom = options.Windows.CustomTheme;
  const std::shared_ptr<MenuBarTheme> theme =
      custom ? (dark ? custom->DarkModeMenuBar : custom->LightModeMenuBar) : nullptr;
  // A theme with none of its parts set still counts as custom: it returns a choice with no colours
  // filled in, and dark mode then skips the built-in ones.
  if (theme) {
    w32::MenuBarColours colours;
    if (theme->Default) {
      colours.TitleBarBackground = theme->Default->Background;
      colours.MenuBarBackground = theme->Default->Background;
      colours.TitleBarText = theme->Default->Text;
    }
    if (theme->Hover) {
      colours.MenuHoverBackground = theme->Hover->Background;
      colours.MenuHoverText = theme->Hover->Text;
    }
    if (theme->Selected) {
      colours.MenuSelectedBackground = theme->Selected->Background;
      colours.MenuSelectedText = theme->Selected->Text;
    }
    return menuBarChoice{
        colours, std::string("Setting custom ") + (dark ? "dark" : "light") + " menubar theme"};
  }
  if (dark) return menuBarChoice{w32::builtInDarkMenuBar(), "Setting default dark menubar theme"};
  return std::nullopt;
}

}  // namespace fenro::application::nativemenu
