#include "framework/pkg/application/tray/system_tray_native.hpp"

#include <algorithm>

#include "framework/pkg/w32/utf16.hpp"

namespace fenro::application {

std::u16string trayTip(std::string_view text) {
  std::u16string units = w32::StringToUTF16(text);
  if (units.size() <= kTrayTipUnits) return units;
  std::size_t keep = kTrayTipUnits;
  // Never half a surrogate pair: the shell would show a broken character.
  const char16_t last = units[keep - 1];
  if (last >= 0xD800 && last <= 0xDBFF) --keep;
  units.resize(keep);
  return units;
}

Point attachedWindowPosition(const attachedWindowSituation& s) {
  const Rect& wa = s.workArea;
  const std::int64_t maxX = wa.X + wa.Width - s.window.Width - s.offset;
  const std::int64_t maxY = wa.Y + wa.Height - s.window.Height - s.offset;
  // Centred on the icon, halves truncated.
  std::optional<std::int64_t> cx;
  std::optional<std::int64_t> cy;
  if (s.icon) {
    cx = s.icon->X + s.icon->Width / 2 - s.window.Width / 2;
    cy = s.icon->Y + s.icon->Height / 2 - s.window.Height / 2;
  }
  // Centred where that keeps the window inside the work area at both ends; an icon near the
  // start of the taskbar would otherwise push it off the screen.
  const std::int64_t minX = wa.X + s.offset;
  const std::int64_t minY = wa.Y + s.offset;
  const std::int64_t alongX = cx && *cx <= maxX ? std::max(*cx, minX) : maxX;
  const std::int64_t alongY = cy && *cy <= maxY ? std::max(*cy, minY) : maxY;
  switch (s.edge) {
    case static_cast<unsigned>(taskbarEdge::left):
      return {wa.X + s.offset, alongY};
    case static_cast<unsigned>(taskbarEdge::top):
      return {alongX, wa.Y + s.offset};
    case static_cast<unsigned>(taskbarEdge::right):
      return {maxX, alongY};
    case static_cast<unsigned>(taskbarEdge::bottom):
      return {alongX, maxY};
    default:
      return {maxX, maxY};
  }
}

}  // namespace fenro::application
