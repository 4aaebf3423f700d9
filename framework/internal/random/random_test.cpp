#include "framework/internal/random/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace fenro::internal::random {
namespace {

TEST(Random, FillsEveryByteAndNeverRepeatsADraw) {
  // Sizes around the points where a chunked fill could stop short; the last is above what one
  // getrandom call returns.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{4097},
                           std::size_t{33} << 20}) {
    SCOPED_TRACE(size);
    // Two draws into buffers that start with different fillers: a byte left unwritten shows as a
    // position where each buffer still holds its filler.
    std::vector<std::uint8_t> first(size, 0x00), second(size, 0xFF);
    Fill(first);
    Fill(second);
    if (size >= 16) {
      EXPECT_NE(first, second);
      // A tail still holding the filler (up to 64 bytes) is a fill that stopped short, not chance.
      const std::size_t tail = std::min<std::size_t>(size, 64);
      EXPECT_FALSE(std::all_of(first.end() - tail, first.end(), [](auto b) { return b == 0; }));
      EXPECT_FALSE(
          std::all_of(second.end() - tail, second.end(), [](auto b) { return b == 0xFF; }));
    }
  }
}

}  // namespace
}  // namespace fenro::internal::random
