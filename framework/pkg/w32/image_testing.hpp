#pragma once

// Image bytes for the icon and bitmap tests, made in code: PNGs through the encoder, ICO files and
// the DIBs they hold by hand.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace fenro::w32::testing {

// PNG bytes of width x height pixels of `channels` 8-bit samples each (1 grey, 2 grey and alpha,
// 3 RGB, 4 RGBA), rows from the top.
[[nodiscard]] std::vector<std::uint8_t> makePNG(int width, int height, int channels,
                                                std::span<const std::uint8_t> samples);
// PNG bytes of one colour, given as red, green, blue, alpha.
[[nodiscard]] std::vector<std::uint8_t> solidPNG(int width, int height,
                                                 std::array<std::uint8_t, 4> rgba);

// A 32-bit DIB of one colour (blue, green, red, alpha) as ICO files hold it: the header's height
// doubled, then the colour rows from the bottom, then an all-clear AND mask.
[[nodiscard]] std::vector<std::uint8_t> solidDIB(int width, int height,
                                                 std::array<std::uint8_t, 4> bgra);

struct icoImage {
  std::uint8_t width;  // 0 stands for 256
  std::uint8_t height;
  std::uint8_t colorCount;
  std::uint16_t bitCount;
  std::vector<std::uint8_t> data;
};

// ICO bytes: header, one directory entry per image, then the images' data in the same order.
[[nodiscard]] std::vector<std::uint8_t> makeICO(std::span<const icoImage> images);

// Where the fields of ICO bytes lie, for tests that break them.
inline constexpr std::size_t kICOCountAt = 4;
[[nodiscard]] constexpr std::size_t icoEntryAt(std::size_t index) {
  return 6 + 16 * index;
}
inline constexpr std::size_t kEntrySizeAt = 8;
inline constexpr std::size_t kEntryOffsetAt = 12;

void putLE16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value);
void putLE32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);
[[nodiscard]] std::uint32_t getLE32(std::span<const std::uint8_t> bytes, std::size_t at);

}  // namespace fenro::w32::testing
