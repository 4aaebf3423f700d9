/*
 * Formats and compares rectangles, centres a window on a work area and packs points, by plain
 * arithmetic without calling the system.
 */
#include "framework/pkg/w32/geometry.hpp"

#include <fmt/format.h>

namespace fenro::w32 {

std::string RECT::String() const {
  return fmt::format("RECT ({}): Left: {}, Top: {}, Right: {}, Bottom: {}", fmt::ptr(this), Left,
                     Top, Right, Bottom);
}

bool RectInRect(const RECT& inner, const RECT& outer) {
  return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom;
}

// A window larger than the area starts before its edge: width 1000 on 0..800 gives 400 - 500 =
// -100.
POINT centredPosition(const RECT& work, std::int32_t width, std::int32_t height) {
  return POINT{
      .X = work.Left + (work.Right - work.Left) / 2 - width / 2,
      .Y = work.Top + (work.Bottom - work.Top) / 2 - height / 2,
  };
}

std::uint64_t packPoint(POINT point) {
  // Going through 32 unsigned bits prevents sign extension; X = -1 would otherwise set the upper
  // half too and destroy Y.
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(point.Y)) << 32) |
         static_cast<std::uint32_t>(point.X);
}

POINT unpackPoint(std::uint64_t packed) {
  return POINT{.X = static_cast<std::int32_t>(static_cast<std::uint32_t>(packed)),
               .Y = static_cast<std::int32_t>(static_cast<std::uint32_t>(packed >> 32))};
}

}  // namespace fenro::w32
