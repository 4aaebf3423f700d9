/*
 * Checks the canonical form of header names and that Header finds a field under any spelling. The
 * second test runs one Header through adding, replacing and deleting, so its steps depend on their
 * order.
 */
#include "framework/internal/httpmodel/header.hpp"

#include <gtest/gtest.h>

namespace fenro::internal::httpmodel {
namespace {

// Covers doubled and leading hyphens, the empty name, and names with a space, colon or non-ASCII
// byte, which must come back unchanged.
TEST(CanonicalHeaderKey, Forms) {
  struct Case {
    std::string_view in, want;
  };
  for (auto [in, want] : {
           Case{"content-type", "Content-Type"},
           Case{"CONTENT-TYPE", "Content-Type"},
           Case{"x-fenro-window-id", "X-Fenro-Window-Id"},
           Case{"etag", "Etag"},
           Case{"a--b", "A--B"},
           Case{"-x", "-X"},
           Case{"", ""},
           // Names that are not tokens are left alone.
           Case{"content type", "content type"},
           Case{"x:y", "x:y"},
           Case{"caf\xC3\xA9", "caf\xC3\xA9"},
       }) {
    EXPECT_EQ(CanonicalHeaderKey(in), want) << in;
  }
}

TEST(Header, LooksUpAnySpelling) {
  Header h;
  h.Add("cache-control", "no-store");
  h.Add("CACHE-CONTROL", "private");
  EXPECT_EQ(h.Get("Cache-Control"), "no-store");
  EXPECT_EQ(h.Values("cache-Control"), (std::vector<std::string>{"no-store", "private"}));
  // Both spellings must share one entry; ASSERT stops the test here, before begin() is
  // dereferenced on an empty map.
  ASSERT_EQ(h.All().size(), 1u);
  EXPECT_EQ(h.All().begin()->first, "Cache-Control");

  h.Set("Cache-control", "max-age=1");
  EXPECT_EQ(h.Values("Cache-Control"), (std::vector<std::string>{"max-age=1"}));

  EXPECT_TRUE(h.Has("cache-control"));
  h.Del("CACHE-control");
  EXPECT_FALSE(h.Has("Cache-Control"));
  EXPECT_EQ(h.Get("Cache-Control"), "");
  // Deleting removes the key itself and not just its values, so the map ends up empty.
  EXPECT_TRUE(h.Values("Cache-Control").empty());
  EXPECT_TRUE(h.Empty());
}

}  // namespace
}  // namespace fenro::internal::httpmodel
