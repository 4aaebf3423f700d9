// The badge text, rasterised with the one compiled copy of the TrueType rasteriser, private to
// this file. The rasteriser has no hinter: outlines are drawn as designed, while advances are
// rounded to whole pixels as a fully hinted face rounds them.

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/pkg/services/dock/badge.hpp"

namespace fenro::services::dock {

namespace {

// The code points of UTF-8 text; a byte that does not start a valid sequence gives U+FFFD.
std::vector<int> codePoints(std::string_view text) {
  std::vector<int> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    int length = b < 0x80           ? 1
                 : (b >> 5) == 0x6  ? 2
                 : (b >> 4) == 0xE  ? 3
                 : (b >> 3) == 0x1E ? 4
                                    : 0;
    int cp = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    bool valid = length != 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      valid = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!valid) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += length;
  }
  return out;
}

std::uint32_t bigEndian(std::span<const std::uint8_t> data, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | data[at + i];
  return v;
}

// The rasteriser trusts the file's table directory; a file cut short (or one that only looks like
// a font) would have it read past the end. Every table the directory names must lie in the file.
bool tablesInside(std::span<const std::uint8_t> font, std::size_t offset) {
  if (offset + 12 > font.size()) return false;
  const std::size_t tables = bigEndian(font, offset + 4, 2);
  if (offset + 12 + tables * 16 > font.size()) return false;
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t record = offset + 12 + i * 16;
    const std::uint64_t start = bigEndian(font, record + 8, 4);
    const std::uint64_t length = bigEndian(font, record + 12, 4);
    if (start + length > font.size()) return false;
  }
  return true;
}

}  // namespace

bool drawBadgeText(badgeImage& image, std::string_view text, const BadgeOptions& options,
                   std::span<const std::uint8_t> font, unsigned dpi) {
  // A collection's header is read before its first font's offset is known.
  if (font.size() < 16) return false;
  const int offset = stbtt_GetFontOffsetForIndex(font.data(), 0);
  if (offset < 0 || !tablesInside(font, static_cast<std::size_t>(offset))) return false;
  stbtt_fontinfo face;
  if (stbtt_InitFont(&face, font.data(), offset) == 0) return false;
  const int size = text.size() < 2 ? options.FontSize : options.SmallFontSize;
  // Pixels per em in 1/64 pixel, as the face is made.
  const auto ppem64 = static_cast<std::int64_t>(static_cast<double>(size) * dpi * 64 / 72 + 0.5);
  const float scale = stbtt_ScaleForMappingEmToPixels(&face, static_cast<float>(ppem64) / 64.0F);

  const std::vector<int> glyphs = codePoints(text);
  std::vector<int> advances;
  int width = 0;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    int advance = 0;
    int bearing = 0;
    stbtt_GetCodepointHMetrics(&face, glyphs[i], &advance, &bearing);
    int step = static_cast<int>(std::lround(advance * scale));
    if (i + 1 < glyphs.size()) {
      step += static_cast<int>(
          std::lround(stbtt_GetCodepointKernAdvance(&face, glyphs[i], glyphs[i + 1]) * scale));
    }
    advances.push_back(step);
    width += step;
  }
  int penX = (badgeSize - width) / 2;
  const int baseline = static_cast<int>(badgeSize * 0.5 + size * 0.5);

  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    stbtt_GetCodepointBitmapBox(&face, glyphs[i], scale, scale, &x0, &y0, &x1, &y1);
    const int w = x1 - x0;
    const int h = y1 - y0;
    if (w > 0 && h > 0) {
      std::vector<unsigned char> coverage(static_cast<std::size_t>(w) * h);
      stbtt_MakeCodepointBitmap(&face, coverage.data(), w, h, w, scale, scale, glyphs[i]);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          image.blend(penX + x0 + x, baseline + y0 + y, options.TextColour,
                      coverage[static_cast<std::size_t>(y) * w + x]);
        }
      }
    }
    penX += advances[i];
  }
  return true;
}

}  // namespace fenro::services::dock
