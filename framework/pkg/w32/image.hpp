#pragma once

// Decoded images as the icon and bitmap makers take them: 8-bit red, green, blue and alpha samples
// per pixel, rows from the top, colours already multiplied by alpha (what a 32-bit DIB with alpha
// expects, so nothing is converted on the way to the system).

#include <cstdint>
#include <span>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::w32 {

class RGBAImage {
 public:
  // A fully transparent image. A negative size, or one whose samples cannot be held in memory, is
  // a programming error and panics.
  RGBAImage(int width, int height);

  [[nodiscard]] int Width() const { return width_; }
  [[nodiscard]] int Height() const { return height_; }
  // Width x height x 4 samples: the pixel (x, y) starts at (y x width + x) x 4.
  [[nodiscard]] std::span<std::uint8_t> Pix() { return pix_; }
  [[nodiscard]] std::span<const std::uint8_t> Pix() const { return pix_; }

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> pix_;
};

// Whether the bytes begin with the first four bytes of the PNG signature.
[[nodiscard]] bool isPNG(std::span<const std::uint8_t> bytes);

// Decodes PNG bytes of any colour type and depth into an image of the same bounds; other formats
// and broken data give the decoder's error.
[[nodiscard]] Result<RGBAImage> pngToImage(std::span<const std::uint8_t> bytes);

// Writes the image's pixels in the order a top-down 32-bit DIB holds them: blue, green, red,
// alpha. `out` must hold exactly the image's Pix().size() bytes.
void copyToBGRA(const RGBAImage& image, std::span<std::uint8_t> out);

}  // namespace fenro::w32
