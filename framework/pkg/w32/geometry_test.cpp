/*
 * Checks the rectangle and point arithmetic with fixed numbers, mostly at the edges: negative
 * coordinates, odd sizes, touching borders and sign bits.
 */
#include "framework/pkg/w32/geometry.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace fenro::w32 {
namespace {

TEST(Geometry, CentresOnTheWorkArea) {
  struct Case {
    RECT work;
    std::int32_t width, height;
    POINT at;
  };
  // The area's offset is added after halving its span: for the second monitor X is 1920 + 960 -
  // 200 = 2680, and for the one to the left -1280 + 640 - 100 = -740.
  const Case cases[] = {
      {{0, 0, 1920, 1040}, 300, 200, {810, 420}},
      {{0, 0, 1920, 1040}, 301, 201, {810, 420}},      // halves truncate
      {{1920, 0, 3840, 1080}, 400, 300, {2680, 390}},  // a second monitor to the right
      {{-1280, -200, 0, 824}, 200, 100, {-740, 262}},  // left of and above the primary
      {{0, 0, 800, 600}, 1000, 800, {-100, -100}},     // larger than the work area
      {{-1281, 0, 0, 1}, 0, 0, {-641, 0}},             // odd negative span truncates toward zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(centredPosition(c.work, c.width, c.height), c.at)
        << c.work.String() << " " << c.width << "x" << c.height;
  }
}

TEST(Geometry, RectInRect) {
  const RECT outer{0, 0, 100, 100};
  // The first case shares all four edges and still counts as inside; most of the others cross a
  // single edge, so each comparison is tested alone.
  const std::pair<RECT, bool> cases[] = {
      {{0, 0, 100, 100}, true},      {{10, 10, 90, 90}, true},   {{-1, 0, 50, 50}, false},
      {{0, -1, 50, 50}, false},      {{50, 50, 101, 90}, false}, {{50, 50, 90, 101}, false},
      {{-10, -10, 110, 110}, false},
  };
  for (const auto& [inner, inside] : cases) {
    EXPECT_EQ(RectInRect(inner, outer), inside) << inner.String();
  }
}

TEST(Geometry, PacksAPointIntoOneWordAndBack) {
  EXPECT_EQ(packPoint({.X = 1, .Y = 2}), 0x0000000200000001u);
  // A negative X must leave the upper half, which is Y, at zero.
  EXPECT_EQ(packPoint({.X = -1, .Y = 0}), 0x00000000FFFFFFFFu);
  EXPECT_EQ(packPoint({.X = 0, .Y = -2}), 0xFFFFFFFE00000000u);
  for (POINT point : {POINT{1, 2}, POINT{-1, 0}, POINT{0, -2}, POINT{-32768, 2147483647}}) {
    EXPECT_EQ(unpackPoint(packPoint(point)), point) << point.X << "," << point.Y;
  }
}

TEST(Geometry, PrintsARectangle) {
  const RECT rect{-1, 2, 30, 40};
  // The address differs from run to run, so only its hexadecimal form is matched.
  const std::regex expected(R"(RECT \(0x[0-9a-f]+\): Left: -1, Top: 2, Right: 30, Bottom: 40)");
  EXPECT_TRUE(std::regex_match(rect.String(), expected)) << rect.String();
}

}  // namespace
}  // namespace fenro::w32
