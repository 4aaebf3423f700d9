#pragma once

// Rectangles and points as the system lays them out, and the arithmetic done on them.

#include <cstdint>
#include <string>

namespace fenro::w32 {

struct RECT {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;

  // "RECT (<address>): Left: l, Top: t, Right: r, Bottom: b".
  [[nodiscard]] std::string String() const;
  bool operator==(const RECT&) const = default;
};

struct POINT {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  bool operator==(const POINT&) const = default;
};

// Whether `inner` lies wholly inside `outer` (edges may touch).
[[nodiscard]] bool RectInRect(const RECT& inner, const RECT& outer);

// Where a window of the given size sits centred on a work area, halves truncated toward zero.
[[nodiscard]] POINT centredPosition(const RECT& work, std::int32_t width, std::int32_t height);

// A point passed by value in one 64-bit argument: Y in the upper, X in the lower 32 bits.
[[nodiscard]] std::uint64_t packPoint(POINT point);
[[nodiscard]] POINT unpackPoint(std::uint64_t packed);

}  // namespace fenro::w32
