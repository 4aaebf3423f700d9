#include "framework/pkg/services/dock/badge.hpp"

#include <fstream>
#include <iterator>

#include "framework/pkg/services/dock/fonts.hpp"

namespace fenro::services::dock {

namespace {

constexpr int centre = badgeSize / 2;

bool inside(int x, int y) {
  return x >= 0 && y >= 0 && x < badgeSize && y < badgeSize;
}

void fillCircle(badgeImage& image, int radiusSquared, RGBA colour) {
  for (int y = 0; y < badgeSize; ++y) {
    for (int x = 0; x < badgeSize; ++x) {
      const int dx = x - centre;
      const int dy = y - centre;
      if (dx * dx + dy * dy < radiusSquared) image.set(x, y, colour);
    }
  }
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

RGBA badgeImage::at(int x, int y) const {
  if (!inside(x, y)) return {};
  const std::size_t i = (static_cast<std::size_t>(y) * badgeSize + x) * 4;
  return {pix_[i], pix_[i + 1], pix_[i + 2], pix_[i + 3]};
}

void badgeImage::set(int x, int y, RGBA colour) {
  if (!inside(x, y)) return;
  const std::size_t i = (static_cast<std::size_t>(y) * badgeSize + x) * 4;
  pix_[i] = colour.R;
  pix_[i + 1] = colour.G;
  pix_[i + 2] = colour.B;
  pix_[i + 3] = colour.A;
}

void badgeImage::blend(int x, int y, RGBA colour, std::uint8_t coverage) {
  if (!inside(x, y) || coverage == 0) return;
  // "Over" in straight alpha, in units of 1/255.
  const RGBA under = at(x, y);
  const int sa = colour.A * coverage / 255;
  const int da = under.A * (255 - sa) / 255;
  const int oa = sa + da;
  if (oa == 0) return;
  auto mix = [&](int s, int d) {
    return static_cast<std::uint8_t>((s * sa + d * da + oa / 2) / oa);
  };
  set(x, y,
      {mix(colour.R, under.R), mix(colour.G, under.G), mix(colour.B, under.B),
       static_cast<std::uint8_t>(oa)});
}

badgeImage createBadge(RGBA background) {
  badgeImage image;
  fillCircle(image, centre * centre, background);
  return image;
}

void drawDot(badgeImage& image, RGBA colour) {
  const int radius = badgeSize / 5;
  fillCircle(image, radius * radius, colour);
}

badgeImage drawBadge(std::string_view text, const BadgeOptions& options, FontManager& fonts,
                     unsigned dpi) {
  badgeImage image = createBadge(options.BackgroundColour);
  if (text.empty()) {
    drawDot(image, options.TextColour);
    return image;
  }
  const std::string path = fonts.FindFontOrDefault(options.FontName);
  const std::vector<std::uint8_t> font =
      path.empty() ? std::vector<std::uint8_t>{} : readFile(path);
  if (!drawBadgeText(image, text, options, font, dpi)) drawDot(image, options.TextColour);
  return image;
}

Result<std::vector<std::uint8_t>> badgePNG(std::string_view text, const BadgeOptions& options,
                                           FontManager& fonts, unsigned dpi) {
  return encodePNG(drawBadge(text, options, fonts, dpi));
}

}  // namespace fenro::services::dock
