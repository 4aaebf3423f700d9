/*
 * Checks the body reader against a source that makes its bytes on demand. The test keeps a share
 * of the source, so its counters show afterwards how far the reader went and how much it asked for
 * at once. A body of 768 MiB can thus be tried while no more than 1 MiB and one byte of it is
 * made.
 */
#include "framework/internal/httpmodel/body.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace fenro::internal::httpmodel {
namespace {

// A body of `length` bytes made as they are asked for, counting what it handed out; the reads
// fail from `failAt` on.
class countingSource final : public BodySource {
 public:
  explicit countingSource(std::size_t length, std::size_t failAt = SIZE_MAX)
      : length_(length), failAt_(failAt) {}
  // Looks at failAt_ only on entry, so a read that crosses it still succeeds and the next one
  // fails.
  Result<std::size_t> Read(std::span<char> buffer) override {
    if (handedOut >= failAt_) return std::unexpected(Error("stream broke"));
    // Becomes 0 once length_ bytes are out, which the reader takes as the end.
    const std::size_t n = std::min(buffer.size(), length_ - handedOut);
    std::fill_n(buffer.data(), n, 'x');
    handedOut += n;
    largestAsk = std::max(largestAsk, buffer.size());
    return n;
  }
  std::size_t handedOut = 0;
  std::size_t largestAsk = 0;

 private:
  std::size_t length_;
  std::size_t failAt_;
};

TEST(Body, IsReadWholeUpToItsLimitAndNoFurther) {
  const struct {
    std::size_t length;
    std::size_t limit;
    bool fits;
  } cases[] = {
      {0, 0, true},
      {1, 0, false},
      {10, 10, true},
      {11, 10, false},
      {bodyPieceSize * 3, bodyPieceSize * 3, true},
      {bodyPieceSize * 3 + 1, bodyPieceSize * 3, false},
      {std::size_t{768} << 20, std::size_t{1} << 20, false},
  };
  for (const auto& c : cases) {
    auto source = std::make_shared<countingSource>(c.length);
    Result<std::string> read = Body(source).Read(c.limit);
    if (c.fits) {
      ASSERT_TRUE(read) << c.length << "/" << c.limit;
      EXPECT_EQ(read->size(), c.length);
      EXPECT_EQ(source->handedOut, c.length);
    } else {
      ASSERT_FALSE(read) << c.length << "/" << c.limit;
      EXPECT_TRUE(errs::Is(read.error(), ErrBodyTooLarge()));
      EXPECT_EQ(source->handedOut, c.limit + 1) << "one byte past the limit, and no more";
    }
    EXPECT_LE(source->largestAsk, bodyPieceSize);
  }
}

TEST(Body, TextReadsTheSameEachTimeAndASourceOnce) {
  Body none;
  EXPECT_EQ(none.Length(), 0u);
  EXPECT_EQ(*none.Read(0), "");
  Body text = "{\"a\":1}";
  EXPECT_EQ(text.Length(), 7u);
  // A refusal uses nothing up, so the same text can be read next with a limit that fits.
  EXPECT_TRUE(errs::Is(text.Read(6).error(), ErrBodyTooLarge())) << "one byte too many";
  EXPECT_EQ(*text.Read(7), "{\"a\":1}");
  EXPECT_EQ(*text.Read(7), "{\"a\":1}");

  auto source = std::make_shared<countingSource>(5);
  Body streamed(source);
  EXPECT_EQ(streamed.Length(), std::nullopt);
  Body copy = streamed;  // a copy of a request shares its body
  // Asks for 6 bytes and gets 5, then asks for 1 and gets 0, which ends the read within its limit.
  EXPECT_EQ(*streamed.Read(5), "xxxxx");
  EXPECT_EQ(*copy.Read(5), "") << "what was read is gone";
  EXPECT_EQ(source->handedOut, 5u);
}

TEST(Body, AFailingSourceGivesItsError) {
  // Two full pieces bring the source to its failing point, so the third read fails and the error
  // replaces the bytes gathered so far.
  auto source = std::make_shared<countingSource>(bodyPieceSize * 4, bodyPieceSize * 2);
  Result<std::string> read = Body(source).Read(bodyPieceSize * 8);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Text(), "stream broke");
}

}  // namespace
}  // namespace fenro::internal::httpmodel
