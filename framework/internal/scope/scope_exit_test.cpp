/*
 * Checks when an Exit guard runs its step: at the end of its scope, on an early return and during
 * unwinding, but not after Dismiss. The steps leave their trace in variables that outlive the
 * guards, and the tests read those once the scope has ended.
 */
#include "framework/internal/scope/scope_exit.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace fenro::internal::scope {
namespace {

TEST(ScopeExit, RunsOnceWhenTheScopeEndsInReverseOrder) {
  std::string steps;
  {
    Exit first([&] { steps += "1"; });
    Exit second([&] { steps += "2"; });
    EXPECT_EQ(steps, "");
  }
  // The guard declared last is destroyed first, so its 2 comes before the 1.
  EXPECT_EQ(steps, "21");
}

TEST(ScopeExit, RunsOnEveryWayOutUnlessDismissed) {
  int runs = 0;
  auto leave = [&](bool early, bool dismiss) {
    Exit guard([&] { ++runs; });
    if (early) return;
    if (dismiss) guard.Dismiss();
  };
  struct Case {
    bool early, dismiss;
    int runs;
  };
  const Case cases[] = {
      {.early = true, .dismiss = false, .runs = 1},
      {.early = false, .dismiss = false, .runs = 1},
      {.early = false, .dismiss = true, .runs = 0},
  };
  for (const auto& c : cases) {
    // The guard adds to this one counter through a reference, so each row starts it from zero.
    runs = 0;
    leave(c.early, c.dismiss);
    EXPECT_EQ(runs, c.runs) << "early " << c.early << ", dismissed " << c.dismiss;
  }
}

TEST(ScopeExit, RunsWhileAPanicUnwinds) {
  bool ran = false;
  EXPECT_THROW(
      {
        Exit guard([&] { ran = true; });
        throw std::runtime_error("panic");
      },
      std::runtime_error);
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace fenro::internal::scope
