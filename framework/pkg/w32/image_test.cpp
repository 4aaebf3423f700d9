/*
 * Checks decoding, error reporting, channel order and the initial state of images against bytes
 * built in memory. Valid PNGs come from the encoder helpers, and the broken ones are made by
 * cutting or overwriting a valid one at fixed offsets. Those offsets hold only while the encoder
 * writes the 8-byte signature, then the 25-byte IHDR chunk, then the compressed data.
 */
#include "framework/pkg/w32/image.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/pkg/w32/image_testing.hpp"

namespace fenro::w32 {
namespace {

using ::testing::StartsWith;
using samples = std::vector<std::uint8_t>;

TEST(Image, DecodesEveryColourTypeToAlphaMultipliedRGBA) {
  struct Case {
    const char* what;
    int width, height, channels;
    samples in;
    samples out;
  };
  // The RGBA row covers the edges of the multiplication: alpha 255 keeps a colour, 128 turns 200
  // into 100, 0 clears the colour altogether, and 1 still leaves 255 as 1. Sources without alpha
  // must come out with 255.
  const Case cases[] = {
      {"RGBA",
       2,
       2,
       4,
       {255, 0, 0, 255, 200, 100, 50, 128, 10, 20, 30, 0, 255, 255, 255, 1},
       {255, 0, 0, 255, 100, 50, 25, 128, 0, 0, 0, 0, 1, 1, 1, 1}},
      {"RGB", 1, 2, 3, {10, 20, 30, 40, 50, 60}, {10, 20, 30, 255, 40, 50, 60, 255}},
      {"grey", 2, 1, 1, {0, 255}, {0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey and alpha", 1, 1, 2, {255, 128}, {128, 128, 128, 128}},
  };
  for (const Case& c : cases) {
    auto image = pngToImage(testing::makePNG(c.width, c.height, c.channels, c.in));
    ASSERT_TRUE(image) << c.what << ": " << image.error().Text();
    EXPECT_EQ(image->Width(), c.width) << c.what;
    EXPECT_EQ(image->Height(), c.height) << c.what;
    EXPECT_EQ(samples(image->Pix().begin(), image->Pix().end()), c.out) << c.what;
  }
}

TEST(Image, BrokenPNGBytesGiveTheDecodersError) {
  const auto valid = testing::solidPNG(8, 8, {1, 2, 3, 4});
  struct Case {
    const char* what;
    samples bytes;
  };
  // The cuts follow the chunk layout: 8 ends the signature, 33 ends IHDR (8 + 25), and 45 leaves
  // four bytes of compressed data after the next chunk's 8-byte length and type.
  std::vector<Case> cases = {
      {"empty", {}},
      {"other format", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
      {"signature only", samples(valid.begin(), valid.begin() + 8)},
      {"header only", samples(valid.begin(), valid.begin() + 33)},
      {"cut in the data", samples(valid.begin(), valid.begin() + 45)},
  };
  auto noWidth = valid;
  // The width sits at 16, after the signature and the chunk's length and type. Zero has the same
  // bytes in either order, so the little-endian helper serves here.
  testing::putLE32(noWidth, 16, 0);  // IHDR width, big-endian 0
  cases.push_back({"zero width", noWidth});
  // Width and height, big-endian in the header: a claim of 100000 x 100000 pixels.
  auto huge = valid;
  for (const std::size_t at : {16u, 20u}) {
    // 100000 is 0x000186A0, written high byte first.
    huge[at] = 0x00;
    huge[at + 1] = 0x01;
    huge[at + 2] = 0x86;
    huge[at + 3] = 0xA0;
  }
  cases.push_back({"a claimed size beyond the limit", huge});
  auto badData = valid;
  badData[41] ^= 0xFF;  // the first bytes of the compressed data
  badData[42] ^= 0xFF;
  cases.push_back({"corrupt compressed data", badData});
  for (const Case& c : cases) {
    auto image = pngToImage(c.bytes);
    ASSERT_FALSE(image) << c.what;
    EXPECT_THAT(image.error().Text(), StartsWith("png: ")) << c.what;
  }
}

TEST(Image, CopiesPixelsAsBlueGreenRedAlphaFromTheTop) {
  RGBAImage image(2, 2);
  const samples rgba = {255, 0, 0, 255, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::copy(rgba.begin(), rgba.end(), image.Pix().begin());
  // The 0xAA filling makes a byte that the copy fails to write show up in the comparison.
  samples bgra(16, 0xAA);
  copyToBGRA(image, bgra);
  EXPECT_EQ(bgra, (samples{0, 0, 255, 255, 0, 0, 0, 0, 3, 2, 1, 4, 7, 6, 5, 8}));
}

TEST(Image, NewImageIsTransparent) {
  const RGBAImage image(3, 2);
  EXPECT_EQ(image.Pix().size(), 24U);
  EXPECT_TRUE(std::all_of(image.Pix().begin(), image.Pix().end(), [](auto b) { return b == 0; }));
  // A zero side is a valid size and gives no samples; only negative ones panic.
  EXPECT_TRUE(RGBAImage(0, 5).Pix().empty());
}

}  // namespace
}  // namespace fenro::w32
