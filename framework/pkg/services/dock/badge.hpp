#pragma once

// The badge picture: a coloured disc with a short text, or a dot, drawn into a 32 by 32 RGBA
// image and encoded as PNG. The platform makes an icon of the PNG for the taskbar.
//
//   fonts::FontManager fonts = NewFontManager();
//   Result<std::vector<std::uint8_t>> png = badgePNG("3", options, fonts, dpi);

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::services::dock {

class FontManager;

// Red, green, blue, alpha; not multiplied by alpha.
struct RGBA {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  std::uint8_t A = 0;
  bool operator==(const RGBA&) const = default;
};

struct BadgeOptions {
  // The text and the dot.
  RGBA TextColour;
  // The disc.
  RGBA BackgroundColour;
  // A font file name, such as "segoeuib.ttf".
  std::string FontName;
  // Points, for a text shorter than 2 bytes.
  int FontSize = 0;
  // Points, for a text of 2 bytes or more.
  int SmallFontSize = 0;
};

inline constexpr int badgeSize = 32;

// A badge picture, fully transparent when made; pixels outside it are not drawn.
class badgeImage {
 public:
  [[nodiscard]] RGBA at(int x, int y) const;
  void set(int x, int y, RGBA colour);
  // `colour` at `coverage` (0 to 255) over what the pixel holds.
  void blend(int x, int y, RGBA colour, std::uint8_t coverage);
  // Rows from the top, 4 samples per pixel.
  [[nodiscard]] std::span<const std::uint8_t> pix() const { return pix_; }

 private:
  std::array<std::uint8_t, badgeSize * badgeSize * 4> pix_{};
};

// The disc: every pixel with (x − 16)² + (y − 16)² < 256 in the colour, the rest transparent.
[[nodiscard]] badgeImage createBadge(RGBA background);
// The dot: every pixel with (x − 16)² + (y − 16)² < 36 in the colour.
void drawDot(badgeImage& image, RGBA colour);
// Writes the text centred on the badge from the font file's bytes, at FontSize or (2 bytes or
// more) SmallFontSize points for the given DPI. False, with nothing drawn, when the bytes are not
// a font the rasteriser accepts.
[[nodiscard]] bool drawBadgeText(badgeImage& image, std::string_view text,
                                 const BadgeOptions& options, std::span<const std::uint8_t> font,
                                 unsigned dpi);
// The whole picture: the disc, then the text in the options' font (found by `fonts`, with its
// defaults), or the dot for an empty text or when no usable font is found.
[[nodiscard]] badgeImage drawBadge(std::string_view text, const BadgeOptions& options,
                                   FontManager& fonts, unsigned dpi);
[[nodiscard]] Result<std::vector<std::uint8_t>> encodePNG(const badgeImage& image);
// drawBadge, encoded.
[[nodiscard]] Result<std::vector<std::uint8_t>> badgePNG(std::string_view text,
                                                         const BadgeOptions& options,
                                                         FontManager& fonts, unsigned dpi);

}  // namespace fenro::services::dock
