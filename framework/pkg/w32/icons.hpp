#pragma once

// Choosing the image data for an icon of a wanted size out of PNG or ICO bytes. Portable, so the
// parsing of outside bytes is built and tested on the host too; icons_windows.hpp makes the icon.

#include <cstdint>
#include <span>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::w32 {

// One entry of an ICO directory.
struct icoImageEntry {
  std::int64_t width;   // 256 for a stored 0
  std::int64_t height;  // 256 for a stored 0
  std::uint8_t colorCount;
  std::uint16_t bitCount;
  std::uint32_t offset;  // of the image data, from the start of the file
  std::uint32_t size;    // of the image data

  // The bit count, else the bits that colorCount colours need, else the display's depth.
  [[nodiscard]] int effectiveBitDepth(int displayDepth) const;
};

// Whether an image of `candidate` bits suits a display of `display` bits better than one of
// `best` bits: the display's own depth first, then a lower depth over a higher one, then the
// nearest. Ties keep the earlier image.
[[nodiscard]] bool betterBitDepth(int candidate, int best, int display);

// The directory of ICO bytes, every entry checked to lie inside the bytes after the directory.
[[nodiscard]] Result<std::vector<icoImageEntry>> parseICODirectory(
    std::span<const std::uint8_t> bytes);

// A copy of the data of the ICO image that best suits an icon of width x height on a display of
// `displayDepth` bits: a fitting image over one that does not, then the nearest size, then
// betterBitDepth.
[[nodiscard]] Result<std::vector<std::uint8_t>> selectICOImage(std::span<const std::uint8_t> bytes,
                                                               int width, int height,
                                                               int displayDepth);

// The image data for an icon of width x height: PNG bytes whole, else the best image of ICO
// bytes, on a display whose depth `displayBitDepth` tells (asked only for ICO bytes).
[[nodiscard]] Result<std::vector<std::uint8_t>> iconResourceData(
    std::span<const std::uint8_t> bytes, int width, int height, int (*displayBitDepth)());

}  // namespace fenro::w32
