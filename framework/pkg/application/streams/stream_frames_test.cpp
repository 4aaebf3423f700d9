/*
 * Tests the poll answer's encoder and the batch decoder. One answer is compared byte for byte,
 * others are read back with readFrames, and a buffer's address and capacity show whether it was
 * reused. Batches come from batchOf, or are put together by hand from bigEndian numbers where a
 * count or length must be wrong.
 */
#include "framework/pkg/application/streams/stream_frames.hpp"

#include <gtest/gtest.h>

#include "framework/pkg/application/streams/stream_testing.hpp"

namespace fenro::application {
namespace {

using streamtesting::batchOf;
using streamtesting::bigEndian;
using streamtesting::readFrames;

TEST(StreamFrames, AnAnswerHasTheMagicTheFlagBigEndianCountsAndLengths) {
  std::string body;
  const std::vector<outFrame> frames = {{0x01020304, frameKind::data, "hi"},
                                        {7, frameKind::close, ""}};
  encodeStreamFrames(body, frames, true);
  // The lengths are given because the text holds zero bytes, at which a plain C string would end:
  // 9 for the header, 9 + 2 for the first frame and 9 for the second, 29 in all.
  EXPECT_EQ(body, std::string("FS1\0\x01\0\0\0\x02", 9) + std::string("\x01\x02\x03\x04\0", 5) +
                      std::string("\0\0\0\x02hi", 6) + std::string("\0\0\0\x07\x02\0\0\0\0", 9));
}

TEST(StreamFrames, EncodedAnswersReadBackAsTheyWere) {
  const std::string everyByte = [] {
    std::string s;
    // Takes in zero and the values above 127, which code that treats data as C strings or signed
    // numbers would damage.
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
  }();
  const struct {
    const char* what;
    std::vector<outFrame> frames;
    bool more;
  } cases[] = {
      {"no frames", {}, false},
      {"an empty data frame", {{1, frameKind::data, ""}}, false},
      {"every kind",
       {{1, frameKind::open, ""},
        {1, frameKind::data, "x"},
        {2, frameKind::error, "no"},
        {1, frameKind::close, ""}},
       true},
      {"every byte value, and the largest id", {{0xffffffff, frameKind::data, everyByte}}, false},
      {"a frame of 4 MiB", {{3, frameKind::data, std::string(4u << 20, 'q')}}, true},
  };
  for (const auto& c : cases) {
    std::string body;
    encodeStreamFrames(body, c.frames, c.more);
    std::optional<streamtesting::pollAnswer> read = readFrames(body);
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ(read->more, c.more) << c.what;
    EXPECT_TRUE(read->frames == c.frames) << c.what;
  }
}

TEST(StreamFrames, AnAnswerIsBuiltInTheBufferGivenWhenItIsLargeEnough) {
  std::string buffer;
  buffer.reserve(1024);
  const char* before = buffer.data();
  // 9 + 9 + 3 = 21 bytes fit the 1024 reserved, so the address stays.
  encodeStreamFrames(buffer, std::vector<outFrame>{{1, frameKind::data, "abc"}}, false);
  EXPECT_EQ(buffer.data(), before);
  // This answer needs 4114 bytes, more than was reserved, and so gets a new buffer.
  encodeStreamFrames(buffer, std::vector<outFrame>{{1, frameKind::data, std::string(4096, 'z')}},
                     false);
  EXPECT_EQ(buffer.size(), 9u + 9u + 4096u);
  EXPECT_EQ(buffer.capacity(), buffer.size()) << "a new buffer is exactly as large as the answer";
}

TEST(StreamFrames, ABatchIsReadOnlyWhenItsCountAndLengthsFillTheBodyExactly) {
  // Exactly at the limit, so its case must pass, while one part more is refused below.
  std::vector<std::string> most(maxBatchParts, "p");
  const struct {
    const char* what;
    std::string body;
    // Absent where the body must be refused.
    std::optional<std::vector<std::string>> want;
  } cases[] = {
      {"one part", batchOf({"hello"}), std::vector<std::string>{"hello"}},
      {"empty parts between others", batchOf({"a", "", "bc"}),
       std::vector<std::string>{"a", "", "bc"}},
      {"the most parts", batchOf(most), most},
      {"nothing", "", std::nullopt},
      {"a count cut short", std::string("\0\0\0", 3), std::nullopt},
      {"a count of none", bigEndian(0), std::nullopt},
      {"a count over the most", batchOf(std::vector<std::string>(maxBatchParts + 1, "p")),
       std::nullopt},
      {"a count larger than the parts sent", bigEndian(2) + bigEndian(1) + "a", std::nullopt},
      {"a length cut short", bigEndian(1) + std::string("\0\0", 2), std::nullopt},
      {"a length past the body's end", bigEndian(1) + bigEndian(6) + "short", std::nullopt},
      {"a length that wraps around", bigEndian(1) + bigEndian(0xffffffff) + "x", std::nullopt},
      {"bytes after the last part", batchOf({"a"}) + "z", std::nullopt},
  };
  for (const auto& c : cases) {
    // The views point into `c.body`, which outlives this pass of the loop.
    Result<std::vector<std::string_view>> parts = decodeStreamBatch(c.body);
    if (!c.want) {
      ASSERT_FALSE(parts) << c.what;
      EXPECT_EQ(parts.error().Text(), "unable to read frame body") << c.what;
      continue;
    }
    ASSERT_TRUE(parts) << c.what << ": " << parts.error().Text();
    // Copied into strings so that they compare with the owned values wanted.
    EXPECT_EQ(std::vector<std::string>(parts->begin(), parts->end()), *c.want) << c.what;
  }
}

}  // namespace
}  // namespace fenro::application
