/*
 * Runs Clean over a table of paths and expected names, covering empty input, repeated slashes and
 * climbs above the start.
 */
#include "framework/internal/slashpath/slashpath.hpp"

#include <gtest/gtest.h>

namespace fenro::internal::slashpath {
namespace {

TEST(SlashPath, CleanCollapsesElementsAndKeepsClimbsAboveTheStart) {
  const struct {
    const char* path;
    const char* clean;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"a/./b", "a/b"},
      {"a//b/", "a/b"},
      {"a/../b", "b"},
      {"a/b/../../..", ".."},
      {"../a", "../a"},
      {"../../a", "../../a"},
      {"/../a", "/a"},
      {"/", "/"},
      {"//etc/passwd", "/etc/passwd"},
      {"a/..", "."},
      {"..a/b", "..a/b"},
      {"a\\b/..", "."},  // only the slash separates
  };
  // In "a/b/../../.." two climbs empty the stack and the third is kept, giving "..".
  for (const auto& c : cases) EXPECT_EQ(Clean(c.path), c.clean) << c.path;
}

}  // namespace
}  // namespace fenro::internal::slashpath
