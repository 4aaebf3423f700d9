#include "framework/internal/hash/hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace fenro::internal::hash {
namespace {

TEST(Fnv, MatchesPublishedFnv1aVectors) {
  struct Case {
    std::string text;
    std::uint32_t want;
  };
  const Case cases[] = {
      {"", 0x811c9dc5u},
      {"a", 0xe40c292cu},
      {"foobar", 0xbf9cf968u},
      // Bytes above 0x7F count as unsigned, whatever the sign of char.
      {"\xff", 0x7a0b824eu},
      {std::string("\0", 1), 0x050c5d1fu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fnv(c.text), c.want) << "text of " << c.text.size() << " bytes";
  }
}

}  // namespace
}  // namespace fenro::internal::hash
