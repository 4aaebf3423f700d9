#include "framework/internal/debounce/debounce.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/conc/sync.hpp"

namespace fenro::internal::debounce {
namespace {

using namespace std::chrono_literals;
using conc::Clock;
using conc::TimePoint;
using internal::testsupport::eventually;

constexpr auto kAfter = 50ms;
constexpr auto kGap = 10ms;

struct Burst {
  bool clean = false;  // every gap stayed well under kAfter, so the burst can be judged
  TimePoint lastCall;
  std::vector<int> ran;
  std::vector<TimePoint> ranAt;
};

Burst runBurst() {
  // Shared with the functions, which a very late timer may still run after this returns.
  struct Record {
    std::mutex mu;
    Burst burst;
  };
  auto record = std::make_shared<Record>();
  Add add = New(kAfter);
  bool clean = true;
  TimePoint previous{};
  for (int i = 1; i <= 5; ++i) {
    // The gaps between the calls of a burst are what is under test.
    if (i > 1) std::this_thread::sleep_for(kGap);
    TimePoint now = Clock::now();
    if (i > 1 && now - previous >= kAfter * 3 / 4) clean = false;
    previous = now;
    add([record, i] {
      std::lock_guard guard(record->mu);
      record->burst.ran.push_back(i);
      record->burst.ranAt.push_back(Clock::now());
    });
  }
  auto ran = [&record] {
    std::lock_guard guard(record->mu);
    return !record->burst.ran.empty();
  };
  if (eventually(ran)) {
    // Room for a wrong second run to show itself.
    std::this_thread::sleep_for(kAfter * 2);
  }
  std::lock_guard guard(record->mu);
  Burst burst = record->burst;
  // A timer that fires late on a loaded machine says as little as a stretched gap.
  if (!burst.ranAt.empty() && burst.ranAt[0] - previous >= kAfter * 4) clean = false;
  burst.clean = clean;
  burst.lastCall = previous;
  return burst;
}

TEST(DebounceTest, BurstRunsOnlyTheLastFunctionOnceAfterTheDelay) {
  // A loaded machine may stretch a gap past the delay, and then an earlier function rightly
  // runs, or fire the timer late; such a burst proves nothing, so it is run again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    Burst burst = runBurst();
    if (!burst.clean) continue;
    ASSERT_EQ(burst.ran, std::vector<int>{5});
    EXPECT_GE(burst.ranAt[0] - burst.lastCall, kAfter - 2ms);
    EXPECT_LT(burst.ranAt[0] - burst.lastCall, kAfter * 4);
    return;
  }
  FAIL() << "no burst of calls kept its gaps and its timer under the bounds in five attempts";
}

TEST(DebounceTest, FunctionRunsWithoutTheLockAndMayAddAgain) {
  Add add = New(5ms);
  conc::Cell<void> second;
  add([&add, second] { add([second] { second.Set(); }); });
  EXPECT_TRUE(second.WaitFor(10s));
}

TEST(DebounceTest, DebouncersAreIndependent) {
  Add first = New(5ms);
  Add second = New(5ms);
  conc::WaitGroup both;
  both.Add(2);
  first([both] { both.Done(); });
  second([both] { both.Done(); });
  EXPECT_TRUE(both.WaitFor(10s));
}

}  // namespace
}  // namespace fenro::internal::debounce
