/*
 * Runs real threads against the wait group, the cells and the once-guard. Short sleeps make it
 * likely that waiters are already blocked, or work still running, when the event under test
 * arrives. Results are gathered in atomics and mostly checked after the threads are joined, so
 * that a check does not race with the code it judges.
 */
#include "framework/pkg/conc/sync.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/pkg/panics/panics.hpp"

namespace fenro::conc {
namespace {

using namespace std::chrono_literals;

TEST(WaitGroupTest, WaitReturnsOnceEveryTaskIsDone) {
  WaitGroup group;
  std::atomic<int> finished{0};
  // Counted before any thread starts: with Add inside the threads, Wait could find the count still
  // at zero and return too early.
  group.Add(5);
  std::vector<std::thread> threads;
  for (int i = 0; i < 5; ++i) {
    threads.emplace_back([&, i] {
      // Finishing at different times, so Wait has to outlast the slowest.
      std::this_thread::sleep_for(std::chrono::milliseconds(5 * i));
      // Must come before Done, since Wait may return right after the last Done and the check reads
      // the counter before the joins.
      ++finished;
      group.Done();
    });
  }
  group.Wait();
  EXPECT_EQ(finished, 5);
  for (auto& t : threads) t.join();
  EXPECT_TRUE(group.WaitFor(0ms)) << "a group at zero does not wait";
}

TEST(WaitGroupTest, WaitForGivesUpWhileTheCountIsAboveZero) {
  WaitGroup group;
  group.Add(1);
  auto start = Clock::now();
  EXPECT_FALSE(group.WaitFor(30ms));
  // The bound lies 5ms below the timeout, which leaves room for a slightly early wake-up.
  EXPECT_GE(Clock::now() - start, 25ms);
  group.Done();
  EXPECT_TRUE(group.WaitFor(0ms));
  // The count is back at zero here, so this Done takes it to -1, which Add answers with a panic.
  EXPECT_THROW(group.Done(), panics::PanicError);
}

TEST(CellTest, FirstSetWinsAndEveryWaiterSeesIt) {
  Cell<std::string> cell;
  EXPECT_EQ(cell.TryGet(), nullptr);
  EXPECT_EQ(cell.WaitFor(10ms), nullptr);

  std::vector<std::thread> waiters;
  std::atomic<int> sawIt{0};
  for (int i = 0; i < 4; ++i) {
    // The cell is captured by value: each waiter blocks on its own copy, and the Set below reaches
    // them all through the shared state.
    waiters.emplace_back([&, cell] {
      if (cell.Wait() == "first") ++sawIt;
    });
  }
  // Lets the waiters block first, so that Set has to wake them.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(cell.Set("first"));
  EXPECT_FALSE(cell.Set("second"));
  for (auto& t : waiters) t.join();
  EXPECT_EQ(sawIt, 4);
  ASSERT_NE(cell.TryGet(), nullptr);
  EXPECT_EQ(*cell.TryGet(), "first");
}

TEST(CellTest, RacingSettersHaveExactlyOneWinner) {
  for (int round = 0; round < 20; ++round) {
    Cell<int> cell;
    std::atomic<int> winners{0};
    std::atomic<int> winner{-1};
    std::vector<std::thread> setters;
    for (int i = 0; i < 6; ++i) {
      setters.emplace_back([&, i] {
        if (cell.Set(i)) {
          ++winners;
          // Written after Set has returned, so a reader that merely waited on the cell could still
          // see -1. The check below reads it after the joins.
          winner = i;
        }
      });
    }
    for (auto& t : setters) t.join();
    ASSERT_EQ(winners, 1);
    EXPECT_EQ(cell.Wait(), winner);
  }
}

TEST(CellTest, SignalCellIsSetOnce) {
  Cell<void> done;
  EXPECT_FALSE(done.IsSet());
  EXPECT_FALSE(done.WaitFor(10ms));
  std::thread setter([done] {
    // Lets Wait block first, so that Set has to wake it.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(done.Set());
  });
  done.Wait();
  setter.join();
  EXPECT_TRUE(done.IsSet());
  EXPECT_FALSE(done.Set());
  EXPECT_TRUE(done.WaitFor(0ms));
}

TEST(OnceTest, RunsOnceAndLateCallersWaitForTheFirst) {
  Once once;
  std::atomic<int> runs{0};
  std::atomic<bool> finished{false};
  std::atomic<int> returnedEarly{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      once.Do([&] {
        ++runs;
        // Long-running work, so that the other callers arrive while it runs.
        std::this_thread::sleep_for(40ms);
        finished = true;
      });
      // The flag is set as the last step of the work, so finding it false here means that Do
      // returned while the work was still running.
      if (!finished) ++returnedEarly;
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(returnedEarly, 0);
  EXPECT_TRUE(once.Done());
}

TEST(OnceTest, MarkDoneSkipsTheWorkButNotARunningOne) {
  Once skipped;
  EXPECT_FALSE(skipped.Done());
  skipped.MarkDone();
  EXPECT_TRUE(skipped.Done());
  bool ran = false;
  skipped.Do([&] { ran = true; });
  EXPECT_FALSE(ran);

  Once running;
  Cell<void> started;
  std::atomic<bool> finished{false};
  std::thread first([&] {
    running.Do([&] {
      started.Set();
      // Long-running work, so that MarkDone and Do arrive while it runs.
      std::this_thread::sleep_for(40ms);
      finished = true;
    });
  });
  // Ensures that the first Do is running. If MarkDone came earlier it would mark the guard as
  // done, and that Do would skip its work.
  started.Wait();
  running.MarkDone();
  // Blocks until the first Do has finished; its own empty function is not run.
  running.Do([] {});
  EXPECT_TRUE(finished) << "a caller of Do returned before the running work ended";
  first.join();
}

TEST(OnceTest, WorkThatPanicsCountsAsDone) {
  Once once;
  // The exception reaches the caller of Do, and the guard is marked done while the stack unwinds.
  EXPECT_THROW(once.Do([] { throw std::runtime_error("broken"); }), std::runtime_error);
  EXPECT_TRUE(once.Done());
  bool ran = false;
  once.Do([&] { ran = true; });
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace fenro::conc
