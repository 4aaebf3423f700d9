#include "framework/pkg/services/dock/badge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/pkg/services/dock/fonts.hpp"
#include "framework/pkg/w32/image.hpp"

namespace fenro::services::dock {
namespace {

constexpr RGBA white{255, 255, 255, 255};
constexpr RGBA red{210, 48, 62, 255};
constexpr unsigned standardDPI = 96;

// The client's options, with a font of the default's metrics that every test machine has
// (fonts-liberation2, installed by scripts/setup.sh); Wine reaches its folder through its Z: drive.
BadgeOptions options() {
  return {.TextColour = white,
          .BackgroundColour = red,
          .FontName = "LiberationSans-Bold.ttf",
          .FontSize = 18,
          .SmallFontSize = 11};
}

FontManager hostFonts() {
  return FontManager(
      {"/usr/share/fonts/truetype/liberation2", R"(Z:\usr\share\fonts\truetype\liberation2)"},
      nullptr);
}

bool inDisc(int x, int y) {
  return (x - 16) * (x - 16) + (y - 16) * (y - 16) < 256;
}

struct box {
  int left = badgeSize, top = badgeSize, right = -1, bottom = -1;
  [[nodiscard]] bool empty() const { return right < 0; }
  [[nodiscard]] int width() const { return right - left + 1; }
  [[nodiscard]] int height() const { return bottom - top + 1; }
};

// The pixels that differ from the disc.
box textBox(const badgeImage& image) {
  box b;
  for (int y = 0; y < badgeSize; ++y) {
    for (int x = 0; x < badgeSize; ++x) {
      if (!inDisc(x, y) || image.at(x, y) == red) continue;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
    }
  }
  return b;
}

// Outside the disc nothing is drawn; inside, everything stays opaque.
void expectDiscShape(const badgeImage& image, const std::string& text) {
  for (int y = 0; y < badgeSize; ++y) {
    for (int x = 0; x < badgeSize; ++x) {
      const RGBA p = image.at(x, y);
      if (inDisc(x, y)) {
        ASSERT_EQ(p.A, 255) << "'" << text << "' at " << x << "," << y;
      } else {
        ASSERT_EQ(p, RGBA{}) << "'" << text << "' at " << x << "," << y << " outside the disc";
      }
    }
  }
}

class BadgeText : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::string> found = fonts.FindFont(options().FontName);
    ASSERT_TRUE(found.has_value())
        << "the badge tests need LiberationSans-Bold.ttf (package fonts-liberation2, installed by "
           "scripts/setup.sh): "
        << found.error().Text();
  }
  FontManager fonts = hostFonts();
};

TEST(Badge, TheDiscAndTheDotFollowTheirCircles) {
  badgeImage image = createBadge(red);
  drawDot(image, white);
  expectDiscShape(image, "");
  EXPECT_EQ(image.at(16, 16), white);
  EXPECT_EQ(image.at(21, 16), white) << "radius 6: 5 away is inside";
  EXPECT_EQ(image.at(22, 16), red) << "6 away is not";
  EXPECT_EQ(image.at(16, 1), red) << "15 away is inside the disc";
  EXPECT_EQ(image.at(16, 0), RGBA{}) << "16 away is not";
  EXPECT_EQ(image.at(0, 0), RGBA{});
  EXPECT_EQ(image.at(31, 31), RGBA{});
}

TEST_F(BadgeText, IsCentredOnTheBaselineAtTheSizeForItsLength) {
  struct expected {
    std::string text;
    int baseline;
  };
  std::vector<box> boxes;
  for (const expected& e : std::vector<expected>{{"1", 25}, {"9", 25}, {"42", 21}, {"99+", 21}}) {
    const badgeImage image = drawBadge(e.text, options(), fonts, standardDPI);
    expectDiscShape(image, e.text);
    const box b = textBox(image);
    ASSERT_FALSE(b.empty()) << "'" << e.text << "' drew nothing";
    EXPECT_LE(std::abs((b.left + b.right + 1) / 2 - 16), 2) << "'" << e.text << "' centred";
    EXPECT_LE(b.bottom, e.baseline) << "'" << e.text << "' sits on its baseline";
    EXPECT_GE(b.bottom, e.baseline - 2) << "'" << e.text << "' sits on its baseline";
    bool solid = false;
    for (int y = b.top; y <= b.bottom && !solid; ++y) {
      for (int x = b.left; x <= b.right && !solid; ++x) solid = image.at(x, y) == white;
    }
    EXPECT_TRUE(solid) << "'" << e.text << "' has fully covered pixels in the text colour";
    boxes.push_back(b);
  }
  // 18 points at 96 DPI is a 24-pixel em, 11 points about 15: digits about 17 and 11 high.
  EXPECT_GE(boxes[0].height(), 15);
  EXPECT_LE(boxes[0].height(), 19);
  EXPECT_GE(boxes[3].height(), 9);
  EXPECT_LE(boxes[3].height(), 12);
  EXPECT_GE(boxes[3].width(), boxes[0].width() + 8) << "'99+' is much wider than '1'";
  EXPECT_GT(boxes[2].width(), boxes[1].width()) << "'42' is wider than '9'";
}

TEST_F(BadgeText, ScalesWithTheDPIButKeepsItsBaseline) {
  const box normal = textBox(drawBadge("1", options(), fonts, standardDPI));
  const box large = textBox(drawBadge("1", options(), fonts, 120));
  EXPECT_GT(large.height(), normal.height());
  EXPECT_LE(std::abs(large.bottom - normal.bottom), 1);
}

TEST(Badge, WithoutAUsableFontTheTextBecomesTheDot) {
  badgeImage dot = createBadge(red);
  drawDot(dot, white);

  FontManager none({"/nonexistent"}, nullptr);
  const badgeImage fallback = drawBadge("7", options(), none, standardDPI);
  EXPECT_TRUE(std::equal(fallback.pix().begin(), fallback.pix().end(), dot.pix().begin()));

  badgeImage image = createBadge(red);
  const std::vector<std::uint8_t> notAFont(256, 0x5A);
  EXPECT_FALSE(drawBadgeText(image, "7", options(), notAFont, standardDPI));
  EXPECT_EQ(textBox(image).empty(), true) << "nothing drawn";
}

TEST_F(BadgeText, AFontFileCutShortIsRefusedWithoutReadingPastItsEnd) {
  std::ifstream in(*fonts.FindFont(options().FontName), std::ios::binary);
  std::vector<std::uint8_t> font{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
  ASSERT_GT(font.size(), 4096u);
  badgeImage whole = createBadge(red);
  EXPECT_TRUE(drawBadgeText(whole, "7", options(), font, standardDPI));
  for (std::size_t kept : {font.size() - 1, font.size() / 2, std::size_t{300}, std::size_t{20}}) {
    std::vector<std::uint8_t> cut(font.begin(), font.begin() + static_cast<long>(kept));
    badgeImage image = createBadge(red);
    EXPECT_FALSE(drawBadgeText(image, "7", options(), cut, standardDPI)) << kept << " bytes";
    EXPECT_TRUE(textBox(image).empty());
  }
}

TEST_F(BadgeText, RoundTripsThroughPNG) {
  for (const std::string text : {"", "99+"}) {
    const badgeImage image = drawBadge(text, options(), fonts, standardDPI);
    Result<std::vector<std::uint8_t>> png = encodePNG(image);
    ASSERT_TRUE(png.has_value()) << png.error().Text();
    Result<w32::RGBAImage> decoded = w32::pngToImage(*png);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().Text();
    ASSERT_EQ(decoded->Width(), badgeSize);
    ASSERT_EQ(decoded->Height(), badgeSize);
    // Every pixel is opaque or fully transparent, so the decoder's premultiplied samples equal
    // the drawn ones.
    EXPECT_TRUE(std::equal(image.pix().begin(), image.pix().end(), decoded->Pix().begin()))
        << "'" << text << "'";
  }
}

}  // namespace
}  // namespace fenro::services::dock
