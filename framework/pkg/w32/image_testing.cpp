/*
 * Builds PNG, DIB and ICO bytes in memory for tests. PNGs go through the stb encoder, whose
 * implementation is compiled into this source file by the macro below, so no other source linked
 * with it may define that macro too. DIBs and ICO files start as zeroed headers whose fields are
 * filled in through the little-endian writers, with pixel or image data appended behind them.
 */
#include "framework/pkg/w32/image_testing.hpp"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include <stdexcept>

namespace fenro::w32::testing {

std::vector<std::uint8_t> makePNG(int width, int height, int channels,
                                  std::span<const std::uint8_t> samples) {
  if (samples.size() != static_cast<std::size_t>(width * height * channels)) {
    throw std::invalid_argument("makePNG: samples do not match the size");
  }
  std::vector<std::uint8_t> png;
  // The encoder takes a plain function pointer, so the lambda captures nothing and reaches the
  // vector through `context`. Appending keeps the result right however many pieces arrive.
  const auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
  };
  if (stbi_write_png_to_func(append, &png, width, height, channels, samples.data(),
                             width * channels) == 0) {
    throw std::runtime_error("makePNG: the encoder failed");
  }
  return png;
}

std::vector<std::uint8_t> solidPNG(int width, int height, std::array<std::uint8_t, 4> rgba) {
  std::vector<std::uint8_t> samples;
  for (int i = 0; i < width * height; ++i) samples.insert(samples.end(), rgba.begin(), rgba.end());
  return makePNG(width, height, 4, samples);
}

std::vector<std::uint8_t> solidDIB(int width, int height, std::array<std::uint8_t, 4> bgra) {
  // Header fields not written below stay zero, among them the compression field, where zero means
  // uncompressed.
  std::vector<std::uint8_t> dib(40);
  putLE32(dib, 0, 40);
  putLE32(dib, 4, static_cast<std::uint32_t>(width));
  // The doubled height counts the colour rows and the mask rows together.
  putLE32(dib, 8, static_cast<std::uint32_t>(height * 2));
  putLE16(dib, 12, 1);
  putLE16(dib, 14, 32);
  for (int i = 0; i < width * height; ++i) dib.insert(dib.end(), bgra.begin(), bgra.end());
  // Mask rows are padded to 32 bits.
  const std::size_t maskRow = static_cast<std::size_t>((width + 31) / 32) * 4;
  dib.resize(dib.size() + maskRow * static_cast<std::size_t>(height), 0);
  // The image size covers colours and mask, so it is written after the resize: 8 x 8 gives 256 +
  // 32 = 288.
  putLE32(dib, 20, static_cast<std::uint32_t>(dib.size() - 40));
  return dib;
}

std::vector<std::uint8_t> makeICO(std::span<const icoImage> images) {
  // Room for the header and all entries comes first, so the image data starts behind them: at 6 +
  // 2 x 16 = 38 for two images.
  std::vector<std::uint8_t> ico(icoEntryAt(images.size()));
  putLE16(ico, 2, 1);
  putLE16(ico, kICOCountAt, static_cast<std::uint16_t>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const icoImage& image = images[i];
    const std::size_t entry = icoEntryAt(i);
    ico[entry] = image.width;
    ico[entry + 1] = image.height;
    ico[entry + 2] = image.colorCount;
    putLE16(ico, entry + 4, 1);
    putLE16(ico, entry + 6, image.bitCount);
    putLE32(ico, entry + kEntrySizeAt, static_cast<std::uint32_t>(image.data.size()));
    // The current end of the file is where this image will start, so the offset must be taken
    // before the insert.
    putLE32(ico, entry + kEntryOffsetAt, static_cast<std::uint32_t>(ico.size()));
    ico.insert(ico.end(), image.data.begin(), image.data.end());
  }
  return ico;
}

// Overwrites bytes that must already exist; `at` throws std::out_of_range past the end instead of
// growing the vector.
void putLE16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes.at(at) = static_cast<std::uint8_t>(value);
  bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void putLE32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  putLE16(bytes, at, static_cast<std::uint16_t>(value));
  putLE16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// Each byte is widened before its shift, since a promoted int shifted by 24 could reach the sign
// bit. The index is not checked: `at + 3` must lie inside the span.
std::uint32_t getLE32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

}  // namespace fenro::w32::testing
