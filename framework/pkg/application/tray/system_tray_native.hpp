#pragma once

// The decisions of the Windows tray icon that need no system: the tip as the shell takes it, and
// where a window attached to the icon goes.

#include <optional>
#include <string>
#include <string_view>

#include "framework/pkg/application/screens/screen.hpp"

namespace fenro::application {

// The most UTF-16 units a notification-area tip holds, its terminating zero not counted.
inline constexpr std::size_t kTrayTipUnits = 127;

// The text as UTF-16 without its NUL characters, cut at a character boundary to at most
// kTrayTipUnits units (a character outside the basic plane counts 2).
[[nodiscard]] std::u16string trayTip(std::string_view text);

// The shell's taskbar edges (APPBARDATA.uEdge).
enum class taskbarEdge : unsigned { left = 0, top = 1, right = 2, bottom = 3 };

// What the placement of an attached window is decided from, all in device-independent pixels and
// absolute screen coordinates.
struct attachedWindowSituation {
  // The work area of the icon's screen.
  Rect workArea;
  // The window's width and height.
  Size window;
  // The icon's rectangle when the icon lies in the taskbar; none when it lies elsewhere (the
  // overflow area), and the window then goes into the corner of the work area.
  std::optional<Rect> icon;
  // The raw edge the shell reports; values past the four edges put the window in the corner.
  unsigned edge = static_cast<unsigned>(taskbarEdge::bottom);
  // The distance from the screen edge.
  int offset = 0;
};

// Where the window's top-left corner goes: against the taskbar's edge, centred on the icon along
// it, kept from the work area's start, and in the corner nearest the taskbar's end when centring
// would carry it past the work area's end.
[[nodiscard]] Point attachedWindowPosition(const attachedWindowSituation& situation);

}  // namespace fenro::application
