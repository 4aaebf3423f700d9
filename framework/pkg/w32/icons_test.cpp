/*
 * Builds small ICO files in memory and checks which image data selectICOImage and iconResourceData
 * give back for them. Images made by taggedICO carry their own index as data, so the bytes that
 * come out tell which entry was chosen. The table tests run their rows through one loop, and the
 * tests of broken input start again from a valid file for each case. Plain functions stand in for
 * the display's depth, so the tests need no screen. The last test adds random damage and decodes
 * the PNG data that comes out.
 */
#include "framework/pkg/w32/icons.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "framework/pkg/w32/image.hpp"
#include "framework/pkg/w32/image_testing.hpp"

namespace fenro::w32 {
namespace {

using testing::icoEntryAt;
using testing::icoImage;
using testing::kEntryOffsetAt;
using testing::kEntrySizeAt;
using testing::kICOCountAt;
using testing::makeICO;
using testing::putLE16;
using testing::putLE32;

// The directory fields that steer the choice; taggedICO adds the data. colorCount stands last with
// a default, so that a row which gives a bit count can leave it out.
struct entrySpec {
  std::uint8_t width;
  std::uint8_t height;
  std::uint16_t bitCount;
  std::uint8_t colorCount = 0;
};

// Image i's data is four bytes of the value i, so the chosen data names the entry.
std::vector<std::uint8_t> taggedICO(std::span<const entrySpec> specs) {
  std::vector<icoImage> images;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // icoImage takes the colour count before the bit count, the reverse of entrySpec, so the two
    // must not be copied across by position.
    images.push_back({specs[i].width, specs[i].height, specs[i].colorCount, specs[i].bitCount,
                      std::vector<std::uint8_t>(4, static_cast<std::uint8_t>(i))});
  }
  return makeICO(images);
}

// Rows that repeat with the entries reversed show that the choice comes from the comparison and
// not from the place in the directory. Place decides only between equals, where the first entry
// stays.
TEST(Icons, ChoosesTheImageForTheWantedSizeAndDepth) {
  struct Case {
    const char* what;
    std::vector<entrySpec> entries;
    int width, height, display;
    std::uint8_t chosen;
  };
  // An image fits when neither side is larger than wanted. For 40 x 40, 16 and 32 fit and 48 does
  // not, so the nearer 32 wins. For 8 x 8 none fits, and 16 is the nearest. For 32 x 32, 33 is
  // only 1 away and 24 is 8 away, yet 24 wins because it fits. In the row with 16 colours the bit
  // count is 0, so the 16 colours give 4 bits, which matches the display's 4 and beats the 8-bit
  // entry.
  const Case cases[] = {
      {"exact size", {{16, 16, 32}, {32, 32, 32}, {48, 48, 32}}, 32, 32, 32, 1},
      {"largest that fits", {{16, 16, 32}, {32, 32, 32}, {48, 48, 32}}, 40, 40, 32, 1},
      {"largest that fits, reversed", {{48, 48, 32}, {32, 32, 32}, {16, 16, 32}}, 40, 40, 32, 1},
      {"nearest when none fits", {{16, 16, 32}, {32, 32, 32}, {48, 48, 32}}, 8, 8, 32, 0},
      {"nearest when none fits, reversed", {{48, 48, 32}, {32, 32, 32}, {16, 16, 32}}, 8, 8, 32, 2},
      {"fitting over equally near", {{33, 33, 32}, {31, 31, 32}}, 32, 32, 32, 1},
      {"fitting over nearer", {{33, 33, 32}, {24, 24, 32}}, 32, 32, 32, 1},
      {"both sides count", {{16, 32, 32}, {32, 16, 32}}, 32, 16, 32, 1},
      {"width byte 0 is 256", {{48, 48, 32}, {0, 0, 32}}, 256, 256, 32, 1},
      {"256 does not fit 255", {{0, 0, 32}, {48, 48, 32}}, 255, 255, 32, 1},
      {"display depth over lower", {{32, 32, 8}, {32, 32, 32}}, 32, 32, 32, 1},
      {"display depth over lower, reversed", {{32, 32, 32}, {32, 32, 8}}, 32, 32, 32, 0},
      {"display depth over higher", {{32, 32, 32}, {32, 32, 8}}, 32, 32, 8, 1},
      {"both below: the larger", {{32, 32, 8}, {32, 32, 24}}, 32, 32, 32, 1},
      {"both below: the larger, reversed", {{32, 32, 24}, {32, 32, 8}}, 32, 32, 32, 0},
      {"below over above", {{32, 32, 48}, {32, 32, 24}}, 32, 32, 32, 1},
      {"below over above, reversed", {{32, 32, 24}, {32, 32, 48}}, 32, 32, 32, 0},
      {"both above: the smaller", {{32, 32, 48}, {32, 32, 32}}, 32, 32, 24, 1},
      {"equal depth keeps the first", {{32, 32, 32}, {32, 32, 32}}, 32, 32, 32, 0},
      {"16 colours count as 4 bits", {{32, 32, 8}, {32, 32, 0, 16}}, 32, 32, 4, 1},
      {"no depth counts as the display's", {{32, 32, 8}, {32, 32, 0, 0}}, 32, 32, 32, 1},
      {"size before depth", {{32, 32, 32}, {31, 31, 24}}, 31, 31, 32, 1},
  };
  for (const Case& c : cases) {
    const auto ico = taggedICO(c.entries);
    auto data = selectICOImage(ico, c.width, c.height, c.display);
    // Ends the test on an error, since *data below may only be read when there is a value.
    ASSERT_TRUE(data) << c.what << ": " << data.error().Text();
    EXPECT_EQ(*data, std::vector<std::uint8_t>(4, c.chosen)) << c.what;
  }
}

TEST(Icons, EffectiveBitDepth) {
  struct Case {
    std::uint16_t bitCount;
    std::uint8_t colorCount;
    int depth;
  };
  // Without a bit count the depth is the smallest number of bits that can number all the colours:
  // 16 colours need 4, 17 need 5 and 255 need 8. With neither, the 16 passed in below comes back.
  const Case cases[] = {
      {24, 16, 24},  // the bit count wins
      {0, 2, 1},    {0, 3, 2}, {0, 16, 4}, {0, 17, 5}, {0, 255, 8}, {0, 0, 16},  // the display's
  };
  for (const Case& c : cases) {
    // 22 is the first byte after a 6-byte header and one 16-byte entry.
    const icoImageEntry entry{32, 32, c.colorCount, c.bitCount, 22, 4};
    EXPECT_EQ(entry.effectiveBitDepth(16), c.depth) << c.bitCount << "/" << int{c.colorCount};
  }
}

// Each row expects the exact error text, which shows the check that stopped it and, for an image
// outside the file, the entry's index counted from 0.
TEST(Icons, BrokenICOBytesGiveAnErrorAndNoData) {
  const entrySpec specs[] = {{16, 16, 32}, {32, 32, 32}};
  const auto valid = taggedICO(specs);  // 6 + 32 bytes of header and directory, then 2 x 4 bytes
  // Where a third entry would start is where a directory of two ends: 6 + 2 x 16 = 38.
  const std::size_t directoryEnd = icoEntryAt(2);
  using bytes = std::vector<std::uint8_t>;
  // The damage is a std::function because some rows capture directoryEnd and others capture
  // nothing.
  struct Case {
    const char* what;
    std::function<void(bytes&)> damage;
    std::string error;
  };
  // The valid file is 46 bytes long and its image data starts at 38. Taking away the last byte
  // leaves 45, so image 1, whose data ends the file, is cut while image 0 stays whole. That is why
  // this row names image 1.
  const Case cases[] = {
      {"empty", [](bytes& b) { b.clear(); }, "invalid ICO header"},
      {"shorter than the header", [](bytes& b) { b.resize(5); }, "invalid ICO header"},
      {"reserved field set", [](bytes& b) { b[0] = 1; }, "invalid ICO header"},
      {"cursor type", [](bytes& b) { putLE16(b, 2, 2); }, "invalid ICO header"},
      {"no type", [](bytes& b) { putLE16(b, 2, 0); }, "invalid ICO header"},
      {"no images", [](bytes& b) { putLE16(b, kICOCountAt, 0); }, "ICO contains no images"},
      {"directory cut short", [&](bytes& b) { b.resize(directoryEnd - 1); },
       "invalid ICO directory"},
      {"header only", [](bytes& b) { b.resize(6); }, "invalid ICO directory"},
      {"count beyond the data", [](bytes& b) { putLE16(b, kICOCountAt, 0xFFFF); },
       "invalid ICO directory"},
      {"image of size 0", [](bytes& b) { putLE32(b, icoEntryAt(1) + kEntrySizeAt, 0); },
       "ICO image 1 is outside the file"},
      {"data in the header", [](bytes& b) { putLE32(b, icoEntryAt(0) + kEntryOffsetAt, 0); },
       "ICO image 0 is outside the file"},
      {"data in the directory's last byte",
       [&](bytes& b) {
         // Byte 37, one before the first place where image data may start.
         putLE32(b, icoEntryAt(0) + kEntryOffsetAt, static_cast<std::uint32_t>(directoryEnd - 1));
       },
       "ICO image 0 is outside the file"},
      {"data one byte past the end", [](bytes& b) { b.pop_back(); },
       "ICO image 1 is outside the file"},
      {"offset past the end", [](bytes& b) { putLE32(b, icoEntryAt(1) + kEntryOffsetAt, 0x10000); },
       "ICO image 1 is outside the file"},
      {"size past the end", [](bytes& b) { putLE32(b, icoEntryAt(0) + kEntrySizeAt, 0xFFFFFFFF); },
       "ICO image 0 is outside the file"},
      {"offset and size overflow 32 bits",
       [](bytes& b) {
         // The sum is 0x100000010. Kept in 32 bits it would wrap to 0x10, which is less than the
         // file's 46 bytes, so an end worked out that way would seem to lie inside.
         putLE32(b, icoEntryAt(0) + kEntryOffsetAt, 0xFFFFFFF0);
         putLE32(b, icoEntryAt(0) + kEntrySizeAt, 0x20);
       },
       "ICO image 0 is outside the file"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, so that damage does not add up from row to row.
    auto broken = valid;
    c.damage(broken);
    // The wanted 32 x 32 would choose image 1, yet the rows that damage image 0 must fail too: one
    // bad entry refuses the whole file, even when it would not be chosen.
    auto data = selectICOImage(broken, 32, 32, 32);
    ASSERT_FALSE(data) << c.what;
    EXPECT_EQ(data.error().Text(), c.error) << c.what;
  }

  // The edges that are still inside: data right after the directory and up to the last byte.
  auto edge = valid;
  // Image 1 now starts at 38 and is 46 - 38 = 8 bytes long, so it covers the data of both images.
  // Overlapping images are accepted, and all eight bytes come back.
  putLE32(edge, icoEntryAt(1) + kEntryOffsetAt, static_cast<std::uint32_t>(directoryEnd));
  putLE32(edge, icoEntryAt(1) + kEntrySizeAt,
          static_cast<std::uint32_t>(edge.size() - directoryEnd));
  auto data = selectICOImage(edge, 32, 32, 32);
  ASSERT_TRUE(data) << data.error().Text();
  EXPECT_EQ(*data, std::vector<std::uint8_t>(valid.begin() + directoryEnd, valid.end()));
}

// Counts the calls of askedDepthOf8. It is shared by the whole test below, which sets it to 0
// before each count it checks.
int depthAsked = 0;
// iconResourceData takes a plain function pointer, which a capturing lambda cannot become, so the
// count is kept outside the function.
int askedDepthOf8() {
  ++depthAsked;
  return 8;
}

// The format is told before anything else is read, so the rows of the table must end without a
// question about the display.
TEST(Icons, IconResourceDataByFormat) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty: the bytes themselves come back
  };
  // Seven bytes are too few even when they begin as a PNG does. The eight-byte row has only the
  // first four signature bytes and then zeros, and still comes back whole: the format is told here
  // without decoding the image. The cursor row differs from an ICO in its type field and is
  // refused as a format, before the directory is parsed.
  const Case cases[] = {
      {"seven bytes", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, "invalid file format"},
      {"eight bytes of PNG signature", {0x89, 'P', 'N', 'G', 0, 0, 0, 0}, ""},
      {"other format", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "unsupported file format"},
      {"cursor file", {0, 0, 2, 0, 1, 0, 0, 0}, "unsupported file format"},
  };
  for (const Case& c : cases) {
    depthAsked = 0;
    auto data = iconResourceData(c.bytes, 32, 32, askedDepthOf8);
    EXPECT_EQ(depthAsked, 0) << c.what;
    if (c.error.empty()) {
      ASSERT_TRUE(data) << c.what << ": " << data.error().Text();
      EXPECT_EQ(*data, c.bytes) << c.what;
    } else {
      ASSERT_FALSE(data) << c.what;
      EXPECT_EQ(data.error().Text(), c.error) << c.what;
    }
  }

  // ICO bytes choose by the display's depth.
  const entrySpec specs[] = {{32, 32, 32}, {32, 32, 8}};
  depthAsked = 0;
  auto data = iconResourceData(taggedICO(specs), 32, 32, askedDepthOf8);
  EXPECT_EQ(depthAsked, 1);
  ASSERT_TRUE(data) << data.error().Text();
  EXPECT_EQ(*data, std::vector<std::uint8_t>(4, 1));

  depthAsked = 0;
  // One byte less puts image 1 outside the file, and the directory's error must come through
  // iconResourceData unchanged.
  auto broken = taggedICO(specs);
  broken.pop_back();
  data = iconResourceData(broken, 32, 32, askedDepthOf8);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().Text(), "ICO image 1 is outside the file");
}

int depthOf32() {
  return 32;
}

// Random damage to a valid ICO of PNG and DIB images must only ever give an error or data from
// inside the input, and the PNG decoder must survive whatever PNG data comes out (the sanitizers
// watch every read).
TEST(Icons, MutatedICOBytesNeverReadOutside) {
  // The order matters: the loop below takes entries 0 and 2 for the PNG images, and entry 1 is the
  // DIB.
  const std::vector<icoImage> images = {
      {16, 16, 0, 32, testing::solidPNG(16, 16, {255, 0, 0, 255})},
      {32, 32, 0, 32, testing::solidDIB(32, 32, {0, 255, 0, 255})},
      {48, 48, 0, 32, testing::solidPNG(48, 48, {0, 0, 255, 128})},
  };
  const auto valid = makeICO(images);
  // Where the PNG images' bytes lie, less their chunks' length fields and the image size: a length
  // or a size of gigabytes makes the decoder reserve that much, which takes the address sanitizer
  // seconds to map each time. The other kinds of damage still reach those fields now and then.
  std::vector<std::size_t> pngBytes;
  for (const std::size_t png : {0, 2}) {
    const std::size_t start = testing::getLE32(valid, icoEntryAt(png) + kEntryOffsetAt);
    const std::size_t end = start + images[png].data.size();
    // The start of the current chunk. It moves on while the loop walks the image byte by byte.
    std::size_t chunk = start + 8;  // after the signature
    // In the first chunk the length lies at start + 8 to 11, the type at 12 to 15, and the width
    // and height at 16 to 23. At 12 the length, 13, is read and chunk moves to 8 + 12 + 13 = 33,
    // where the next length starts.
    for (std::size_t at = start; at < end; ++at) {
      if (at >= chunk && at < chunk + 4) continue;
      if (at >= start + 16 && at < start + 24) continue;  // width and height
      // The first byte after the length field. Moving chunk any sooner would let the rest of the
      // length bytes past the check above.
      if (at == chunk + 4) {
        // PNG stores its numbers with the high byte first, unlike the ICO fields that getLE32
        // reads.
        const std::size_t length = (std::size_t{valid[chunk]} << 24) | (valid[chunk + 1] << 16) |
                                   (valid[chunk + 2] << 8) | valid[chunk + 3];
        chunk += 12 + length;  // length, type, data, checksum
      }
      pngBytes.push_back(at);
    }
  }
  std::mt19937 random(20261216);  // fixed, so that a failure repeats
  // Each round counts as accepted or rejected. decoded and undecodable split only the accepted
  // rounds that gave PNG data, so DIB data is in neither.
  int accepted = 0;
  int rejected = 0;
  int decoded = 0;
  int undecodable = 0;
  for (int round = 0; round < 10000; ++round) {
    auto bytes = valid;
    switch (random() % 5) {
      case 0:  // damage the header and directory
        // One to four bytes are overwritten, each with the low eight bits of a random number. A
        // byte may be hit twice or get its old value, so some rounds leave the file as it was.
        // icoEntryAt(3) is the end of the three entries, 6 + 3 x 16 = 54.
        for (int n = 1 + random() % 4; n > 0; --n) bytes[random() % icoEntryAt(3)] = random();
        break;
      case 1:  // damage anywhere
        for (int n = 1 + random() % 4; n > 0; --n) bytes[random() % bytes.size()] = random();
        break;
      case 2:  // damage the PNG images, so the decoder meets broken data too
        for (int n = 1 + random() % 4; n > 0; --n) {
          bytes[pngBytes[random() % pngBytes.size()]] = random();
        }
        break;
      case 3:  // cut short
        // The new size is at most one less than the old, so at least one byte is lost.
        bytes.resize(random() % bytes.size());
        break;
      default:  // one directory field set to an edge value
        // The file's own size is the edge that matters most: as an offset it points just past the
        // last byte, and as a size it reaches past the end from wherever the data starts.
        putLE32(
            bytes, icoEntryAt(random() % 3) + (random() % 2 == 0 ? kEntrySizeAt : kEntryOffsetAt),
            std::array<std::uint32_t, 5>{0, 1, 0x7FFFFFFF, 0xFFFFFFFF,
                                         static_cast<std::uint32_t>(valid.size())}[random() % 5]);
        break;
    }
    // On an undamaged file 8 and 16 choose the small PNG, 32 and 40 the DIB, and 256 the large
    // PNG, so both kinds of data come out.
    const int wanted = std::array{8, 16, 32, 40, 256}[random() % 5];
    auto data = iconResourceData(bytes, wanted, wanted, depthOf32);
    if (!data) {
      ++rejected;
      continue;
    }
    ++accepted;
    // The result is the input or a part of it, so it can never be longer.
    ASSERT_LE(data->size(), bytes.size());
    if (isPNG(*data)) {
      // Either answer is fine for a damaged image; the test is that the decoder returns at all.
      if (pngToImage(*data)) {
        ++decoded;
      } else {
        ++undecodable;
      }
    }
  }
  // Both roads were taken, or the loop proves nothing.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(rejected, 1000);
  EXPECT_GT(decoded, 100);
  EXPECT_GT(undecodable, 100);
}

}  // namespace
}  // namespace fenro::w32
