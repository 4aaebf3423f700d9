/*
 * Turns PNG bytes into RGBA samples with the colours multiplied by alpha, and copies such samples
 * out in BGRA order. pngToImage has the decoder widen the pixels to four channels, then multiplies
 * while it fills an RGBAImage. copyToBGRA only reorders bytes, so it relies on that multiplication
 * being done already. Bad input bytes come back as errors, while a wrong size or buffer length
 * panics.
 */
#include "framework/pkg/w32/image.hpp"

#include <stb_image.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include "framework/pkg/panics/panics.hpp"

namespace fenro::w32 {
namespace {

std::size_t sampleCount(int width, int height) {
  if (width < 0 || height < 0) {
    panics::Panic(fmt::format("invalid image size {}x{}", width, height));
  }
  // Two non-negative ints multiply to less than 2^62, so the 64-bit product cannot wrap. Dividing
  // the limit by 4 keeps the check itself from overflowing.
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixels > std::numeric_limits<std::size_t>::max() / 4) {
    panics::Panic(fmt::format("image of {}x{} is too large", width, height));
  }
  return static_cast<std::size_t>(pixels) * 4;
}

struct stbiFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// Adding 127 rounds to the nearest value instead of down: 255 at alpha 1 gives 382 / 255 = 1, and
// 200 at alpha 128 gives 25727 / 255 = 100.
std::uint8_t multiplied(std::uint8_t colour, std::uint8_t alpha) {
  return static_cast<std::uint8_t>((static_cast<unsigned>(colour) * alpha + 127) / 255);
}

}  // namespace

RGBAImage::RGBAImage(int width, int height)
    : width_(width), height_(height), pix_(sampleCount(width, height)) {}

bool isPNG(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 4> kSignature{0x89, 'P', 'N', 'G'};
  return bytes.size() >= kSignature.size() &&
         std::memcmp(bytes.data(), kSignature.data(), kSignature.size()) == 0;
}

Result<RGBAImage> pngToImage(std::span<const std::uint8_t> bytes) {
  // The decoder takes the length as an int: a longer input must not reach it cut short.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(Error("png: image data is too large"));
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  // The final 4 forces RGBA output, which the steps of four below depend on; `channels` receives
  // the file's own count and is not used.
  std::unique_ptr<stbi_uc, stbiFree> decoded(stbi_load_from_memory(
      bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4));
  if (!decoded) return std::unexpected(errs::Errorf("png: {}", stbi_failure_reason()));

  RGBAImage image(width, height);
  const std::span<std::uint8_t> out = image.Pix();
  const stbi_uc* in = decoded.get();
  for (std::size_t i = 0; i < out.size(); i += 4) {
    const std::uint8_t alpha = in[i + 3];
    out[i] = multiplied(in[i], alpha);
    out[i + 1] = multiplied(in[i + 1], alpha);
    out[i + 2] = multiplied(in[i + 2], alpha);
    out[i + 3] = alpha;
  }
  return image;
}

void copyToBGRA(const RGBAImage& image, std::span<std::uint8_t> out) {
  const std::span<const std::uint8_t> in = image.Pix();
  if (out.size() != in.size()) {
    panics::Panic(
        fmt::format("bitmap of {} bytes for an image of {} bytes", out.size(), in.size()));
  }
  for (std::size_t i = 0; i < in.size(); i += 4) {
    out[i] = in[i + 2];
    out[i + 1] = in[i + 1];
    out[i + 2] = in[i];
    out[i + 3] = in[i + 3];
  }
}

}  // namespace fenro::w32
