#include "framework/pkg/conc/timer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::conc {
namespace {

using namespace std::chrono_literals;

TEST(TimerTest, AfterFuncRunsOnceNoEarlierThanItsDelay) {
  Cell<TimePoint> firedAt;
  std::atomic<int> runs{0};
  auto start = Clock::now();
  Timer timer = AfterFunc(30ms, [&] {
    ++runs;
    firedAt.Set(Clock::now());
  });
  const TimePoint* at = firedAt.WaitFor(10s);
  ASSERT_NE(at, nullptr);
  EXPECT_GE(*at - start, 30ms);
  EXPECT_FALSE(timer.Stop()) << "a timer that fired cannot be stopped";
  // Room for a wrong second run to show itself.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs, 1);
}

TEST(TimerTest, StopBeforeFiringKeepsTheFunctionFromRunning) {
  std::atomic<bool> ran{false};
  Timer timer = AfterFunc(40ms, [&] { ran = true; });
  Timer copy = timer;
  EXPECT_TRUE(timer.Stop());
  EXPECT_FALSE(copy.Stop()) << "copies share the timer, and it is stopped already";
  // Past the delay: a stopped timer that ran anyway would show it by now.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(Timer().Stop());
}

TEST(TimerTest, FunctionRunsOnATaskOfItsOwn) {
  // A timer function that blocks must not hold up the others.
  Cell<void> release;
  Cell<void> second;
  AfterFunc(1ms, [release] { release.WaitFor(10s); });
  AfterFunc(20ms, [second] { second.Set(); });
  EXPECT_TRUE(second.WaitFor(10s));
  release.Set();
}

TEST(TimerTest, StoppingMostOfManyTimersLeavesTheRestFiring) {
  // Enough stopped timers to make the timer thread sweep them out of its heap.
  constexpr int kTimers = 1000;
  auto fired = std::make_shared<std::atomic<int>>(0);
  int stopped = 0;
  for (int i = 0; i < kTimers; ++i) {
    Timer timer = AfterFunc(50ms + std::chrono::microseconds(i * 50), [fired] { ++*fired; });
    if (i % 10 != 0) stopped += timer.Stop();
  }
  EXPECT_EQ(stopped, kTimers - kTimers / 10);
  // Stop told the truth: every timer it did not stop fires, and no stopped one does.
  EXPECT_TRUE(internal::testsupport::eventually([&] { return *fired >= kTimers - stopped; }));
  // Room for a stopped timer that fires anyway to show itself.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(*fired, kTimers - stopped);
}

TEST(TimerTest, AfterDeliversTimesInDeadlineOrder) {
  ASSERT_TRUE(After(0ms).ReceiveFor(10s).value);  // the timer thread is running
  // Started latest-first and far enough apart that a slow start cannot reorder the deadlines.
  auto start = Clock::now();
  Queue<TimePoint> late = After(300ms);
  Queue<TimePoint> middle = After(200ms);
  Queue<TimePoint> early = After(100ms);
  auto a = early.ReceiveFor(10s);
  auto b = middle.ReceiveFor(10s);
  auto c = late.ReceiveFor(10s);
  ASSERT_TRUE(a.value && b.value && c.value);
  EXPECT_GE(*a.value - start, 100ms);
  EXPECT_LT(*a.value, *b.value);
  EXPECT_LT(*b.value, *c.value);
  EXPECT_GE(*c.value - start, 300ms);
}

TEST(TimerTest, TickerTicksWithIncreasingTimesUntilStopped) {
  constexpr auto kPeriod = 15ms;
  auto start = Clock::now();
  Ticker ticker(kPeriod);
  EXPECT_EQ(ticker.Ticks().Capacity(), 1u);
  TimePoint previous = start;
  for (int i = 0; i < 5; ++i) {
    auto tick = ticker.Ticks().ReceiveFor(10s);
    ASSERT_EQ(tick.status, RecvStatus::Item);
    EXPECT_GT(*tick.value, previous);
    previous = *tick.value;
  }
  EXPECT_GE(previous - start, 5 * kPeriod);
  ticker.Stop();
  ticker.Ticks().TryReceive();  // one tick may have been waiting when it stopped
  EXPECT_EQ(ticker.Ticks().ReceiveFor(5 * kPeriod).status, RecvStatus::Timeout);
}

TEST(TimerTest, SlowReaderGetsNoBurstOfMissedTicks) {
  constexpr auto kPeriod = 20ms;
  Ticker ticker(kPeriod);
  // The slow reader under test: ten periods pass unread.
  std::this_thread::sleep_for(10 * kPeriod);
  ASSERT_TRUE(ticker.Ticks().ReceiveFor(10s).value);  // the one kept tick
  auto start = Clock::now();
  ASSERT_TRUE(ticker.Ticks().ReceiveFor(10s).value);
  ASSERT_TRUE(ticker.Ticks().ReceiveFor(10s).value);
  // Two ticks take at least one period, less what the timer thread may have been late by.
  EXPECT_GE(Clock::now() - start, kPeriod / 2) << "missed ticks came in a burst";
}

TEST(TimerTest, DestroyedTickerStopsTicking) {
  Queue<TimePoint> ticks(0);
  {
    Ticker ticker(5ms);
    ticks = ticker.Ticks();
    ASSERT_TRUE(ticks.ReceiveFor(10s).value);
  }
  ticks.TryReceive();
  EXPECT_EQ(ticks.ReceiveFor(50ms).status, RecvStatus::Timeout);
}

TEST(TimerTest, NonPositiveTickerPeriodIsAPanic) {
  for (Duration period : {Duration::zero(), Duration(-1ms)}) {
    EXPECT_THROW(Ticker ticker(period), panics::PanicError);
  }
}

}  // namespace
}  // namespace fenro::conc
