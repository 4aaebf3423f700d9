/*
 * Checks how closures from other threads reach the main thread, in which order they run, and what
 * their callers get back. Several tests first occupy the main thread with holdMainThread, so that
 * closures pile up in the store and pendingCallbacks can be read at a known depth, then set
 * `release` to let one wake-up take them all. The ids the test platform recorded show which ids
 * the store gave out. The last tests cover callers that come before the loop runs or after it
 * ended, and closures that panic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/conc/sync.hpp"

namespace fenro::application {
namespace {

using testing::runningApp;

using testing::holdMainThread;

TEST(MainThread, ManyCallersEachClosureRunsOnceInOrderWithResults) {
  runningApp r({});
  r.start();
  constexpr int kThreads = 8;
  constexpr int kCalls = 150;
  std::vector<std::vector<int>> ran(kThreads);  // written only on the main thread
  std::atomic<int> offMain{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        // The calls rotate through three forms: 0 returns nothing, 1 returns a value, 2 returns an
        // error, 3 returns nothing again. Each blocks until its closure has run, so a thread's
        // numbers arrive in ascending order although the eight threads interleave.
        switch (i % 3) {
          case 0: {
            auto res = InvokeSync(*r.app, [&, t, i] {
              if (!r.platform->isOnMainThread()) ++offMain;
              ran[t].push_back(i);
            });
            if (!res) ++wrong;
            break;
          }
          case 1: {
            auto res = InvokeSyncWithResult(*r.app, [&, t, i] {
              ran[t].push_back(i);
              return i * 2;
            });
            if (!res || *res != i * 2) ++wrong;
            break;
          }
          default: {
            // The error made on the main thread must come back to the caller that asked for it, so
            // its text carries the call's number.
            auto res = InvokeSyncWithError(*r.app, [&, t, i]() -> Result<> {
              ran[t].push_back(i);
              return std::unexpected(errs::Errorf("call {}", i));
            });
            if (res || res.error().Text() != fmt::format("call {}", i)) ++wrong;
          }
        }
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(offMain.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  // Read on the main thread, where it was written.
  ASSERT_TRUE(InvokeSync(*r.app, [&] {
    for (int t = 0; t < kThreads; ++t) {
      ASSERT_EQ(ran[t].size(), static_cast<std::size_t>(kCalls)) << "thread " << t;
      for (int i = 0; i < kCalls; ++i) EXPECT_EQ(ran[t][i], i);
    }
  }));
  // The InvokeSync above does not count either: a wake-up takes closures out of the store before
  // it runs them.
  EXPECT_EQ(r.app->pendingCallbacks(), 0u);
}

TEST(MainThread, StoredClosuresTakeSmallestIdsAndRunInIdOrder) {
  runningApp r({});
  r.start();
  conc::Cell<void> release;
  holdMainThread(*r.app, release);
  std::vector<char> order;
  for (char c : {'a', 'b', 'c'}) {
    // Joining each thread before the next one starts fixes the order of storing, so a, b and c get
    // the ids 0, 1 and 2. InvokeAsync does not wait for the closure, so the threads end although
    // the main thread is held.
    std::thread([&, c] { InvokeAsync(*r.app, [&, c] { order.push_back(c); }); }).join();
  }
  EXPECT_EQ(r.app->pendingCallbacks(), 3u);
  release.Set();
  ASSERT_TRUE(testing::eventually([&] { return r.app->pendingCallbacks() == 0; }));
  // An empty store only shows that the closures were taken out, not that they ran. This one goes
  // to the back of the same line, so `order` is complete once it returns.
  ASSERT_TRUE(InvokeSync(*r.app, [] {}));
  EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'c'}));
  // The first closure took 0 and was taken out before the others came: 0 is free again.
  std::vector<std::uint64_t> posted = r.platform->postedIDs();
  ASSERT_GE(posted.size(), 5u);
  EXPECT_EQ(posted[0], 0u);
  EXPECT_EQ(posted[1], 0u);
  EXPECT_EQ(posted[2], 1u);
  EXPECT_EQ(posted[3], 2u);
  // The empty InvokeSync above: the wake-up had emptied the store, so the ids start at 0 again.
  EXPECT_EQ(posted[4], 0u);
}

TEST(MainThread, ABacklogKeepsEachDispatchCheapAndRunsInIdOrder) {
  runningApp r({});
  r.start();
  conc::Cell<void> release;
  holdMainThread(*r.app, release);
  constexpr int kBacklog = 40000;
  constexpr int kBatch = 100;
  std::vector<int> ran;  // written only on the main thread
  int dispatched = 0;
  auto dispatch = [&] {
    const int n = dispatched++;
    InvokeAsync(*r.app, [&ran, n] { ran.push_back(n); });
  };
  // The quickest of a few batches, so that one the scheduler interrupts does not count.
  auto quickestBatch = [&] {
    auto best = std::chrono::steady_clock::duration::max();
    for (int round = 0; round < 5; ++round) {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kBatch; ++i) dispatch();
      best = std::min(best, std::chrono::steady_clock::now() - start);
    }
    return best;
  };
  // The main thread is held, so these five batches stay stored as ids 0 to 499. The loop below
  // fills the store to 40000, and the second measurement brings it to 40500.
  const auto nearlyEmpty = quickestBatch();
  while (dispatched < kBacklog) dispatch();
  const auto backlogged = quickestBatch();
  // A pick that scans the store costs about a hundred times more at this depth than near empty;
  // one that keeps its free ids costs about the same.
  EXPECT_LT(backlogged, nearlyEmpty * 20)
      << "near empty " << std::chrono::duration<double, std::micro>(nearlyEmpty).count()
      << " us, with " << kBacklog << " waiting "
      << std::chrono::duration<double, std::micro>(backlogged).count() << " us per " << kBatch;
  EXPECT_EQ(r.app->pendingCallbacks(), static_cast<std::size_t>(dispatched));

  release.Set();
  // One wake-up takes the whole backlog out; the next closure takes 0 again, and once it is back
  // every closure has run.
  ASSERT_TRUE(testing::eventually([&] { return r.app->pendingCallbacks() == 0; }));
  ASSERT_TRUE(InvokeSync(*r.app, [] {}));
  // Nothing was taken out while the backlog grew, so each closure's number equals its id and the
  // run order must be 0 to 40499 without a gap.
  std::vector<int> want(static_cast<std::size_t>(dispatched));
  std::iota(want.begin(), want.end(), 0);
  ASSERT_TRUE(InvokeSync(*r.app, [&] { EXPECT_TRUE(ran == want) << ran.size() << " ran"; }));
  const std::vector<std::uint64_t> posted = r.platform->postedIDs();
  ASSERT_EQ(posted.size(), testing::testPlatformApp::postedKept);
  EXPECT_EQ(posted[posted.size() - 1], 0u);
  EXPECT_EQ(posted[posted.size() - 2], 0u);
  // The last two records are the InvokeSync calls, so the backlog's ids end just before them. At i
  // = size - 3 the formula gives 40500 - (size - 2) + (size - 3) = 40499, the last id of the
  // backlog.
  for (std::size_t i = 0; i + 2 < posted.size(); ++i) {
    EXPECT_EQ(posted[i], static_cast<std::uint64_t>(dispatched) - (posted.size() - 2) + i);
  }
}

TEST(MainThread, ClosuresTakenWithOneThatShowsADialogRunInsideTheDialogsLoop) {
  runningApp r({});
  r.start();
  conc::Cell<void> release;
  holdMainThread(*r.app, release);
  // Stored together, so one wake-up takes all three: the first stands for a dialog, whose own
  // loop handles the wake-ups posted for the other two.
  std::vector<std::string> steps;  // written only on the main thread
  bool closing = false;            // likewise
  conc::Cell<void> closed;
  InvokeAsync(*r.app, [&] {
    steps.push_back("dialog shown");
    // Keeps the main thread inside this closure until `closing` is set, which only a closure run
    // by the nested loop can do.
    r.platform->runModalLoop([&] { return closing; });
    steps.push_back("dialog closed");
    closed.Set();
  });
  conc::Cell<Result<>> waited;
  // InvokeSync blocks its caller, so it needs a thread of its own; the test thread still has to
  // store the next closure and release the main thread.
  std::thread caller([&] { waited.Set(InvokeSync(*r.app, [&] { steps.push_back("sync"); })); });
  // Waiting for a count of 2 makes sure the sync closure is stored before the async one, which the
  // expected steps rely on.
  ASSERT_TRUE(testing::eventually([&] { return r.app->pendingCallbacks() == 2; }));
  InvokeAsync(*r.app, [&] { steps.push_back("async"); });
  release.Set();
  // The waiting caller is answered while the dialog is still up.
  const bool answered = waited.WaitFor(std::chrono::seconds(10)) != nullptr;
  // As a click on one of its buttons would.
  InvokeAsync(*r.app, [&] { closing = true; });
  closed.Wait();
  caller.join();
  // Checked only after the join: leaving the test while `caller` is still joinable would end the
  // process.
  EXPECT_TRUE(answered);
  EXPECT_TRUE(waited.Wait());
  EXPECT_EQ(steps, (std::vector<std::string>{"dialog shown", "sync", "async", "dialog closed"}));
}

TEST(MainThread, OnTheMainThreadEveryFormRunsAtOnce) {
  runningApp r({});
  r.start();
  std::vector<std::string> steps;
  // A closure already on the main thread must not be stored: the nested InvokeSync would wait for
  // a loop that is busy running its caller.
  ASSERT_TRUE(InvokeSync(*r.app, [&] {
    steps.push_back("outer");
    EXPECT_TRUE(InvokeSync(*r.app, [&] { steps.push_back("sync"); }));
    steps.push_back("after sync");
    // Here even InvokeAsync runs the closure before it returns, so "async" comes before "after
    // async".
    InvokeAsync(*r.app, [&] { steps.push_back("async"); });
    steps.push_back("after async");
    auto pair = InvokeSyncWithResultAndOther(*r.app, [] {
      return std::pair{std::string("t"), true};
    });
    EXPECT_TRUE(pair && pair->first == "t" && pair->second);
    auto value = InvokeSyncWithResultAndError(*r.app, []() -> Result<int> { return 7; });
    EXPECT_TRUE(value && *value == 7);
  }));
  EXPECT_EQ(steps,
            (std::vector<std::string>{"outer", "sync", "after sync", "async", "after async"}));
}

TEST(MainThread, CallersAfterTheLoopEndedGetAnErrorInsteadOfWaiting) {
  runningApp r({});
  r.start();
  conc::Cell<void> release;
  // The hidden window goes away while a caller's closure is still stored.
  holdMainThread(*r.app, release, [&] { r.platform->destroyHiddenWindow(); });
  conc::Cell<Result<int>> stranded;
  std::thread waiter([&] { stranded.Set(InvokeSyncWithResult(*r.app, [] { return 1; })); });
  // The main thread may go on only once the waiter's closure is stored; then mainLoopEnded finds
  // it and calls its `abandoned` function instead of running it.
  ASSERT_TRUE(testing::eventually([&] { return r.app->pendingCallbacks() != 0; }));
  release.Set();
  ASSERT_TRUE(r.wait());
  waiter.join();
  const Result<int>& got = stranded.Wait();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().SameAs(ErrMainThreadUnavailable()));

  // The stranded closure was stored and then abandoned; this one is refused at the dispatch and
  // never stored. Both callers get the same error.
  auto late = InvokeSync(*r.app, [] { ADD_FAILURE() << "ran after the loop"; });
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().SameAs(ErrMainThreadUnavailable()));
}

TEST(MainThread, BeforeRunCallersGetAnError) {
  // Made but not run, so dispatchOnMainThread returns false and the caller gets an error at once.
  App* app = newApplication({}, frameworkQueues{});
  auto r = InvokeSyncWithError(*app, []() -> Result<> { return {}; });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().SameAs(ErrMainThreadUnavailable()));
}

TEST(MainThread, PanicWithHandlerReleasesTheCallerWithTheZeroValue) {
  std::mutex mu;
  std::vector<std::string> caught;
  Options options;
  options.PanicHandler = [&](const PanicDetails& d) {
    std::lock_guard guard(mu);
    caught.push_back(d.Error.Text());
  };
  runningApp r(options);
  r.start();
  auto value = InvokeSyncWithResult(*r.app, []() -> int { panics::Panic("boom"); });
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 0);
  auto err = InvokeSyncWithError(*r.app, []() -> Result<> { panics::Panic("bang"); });
  // The zero value of Result<> is success, so the caller cannot tell from the result that its
  // closure panicked; only the handler learns of it.
  EXPECT_TRUE(err);
  // The loop goes on after a panic.
  EXPECT_TRUE(InvokeSync(*r.app, [] {}));
  std::lock_guard guard(mu);
  EXPECT_EQ(caught, (std::vector<std::string>{"boom", "bang"}));
}

TEST(MainThreadDeathTest, PanicWithoutHandlerEndsTheProcess) {
  // This style starts the test program afresh for the child process instead of continuing from a
  // fork, which matters because the application starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The panic's text reaches stderr through ErrorHandler. Were the caller resumed, the child would
  // exit with 0 and the test would fail.
  EXPECT_EXIT(
      {
        Options options;
        options.ErrorHandler = [](const Error& e) {
          std::fprintf(stderr, "%s\n", e.Text().c_str());
        };
        runningApp r(options);
        r.start();
        (void)InvokeSync(*r.app, [] { panics::Panic("closure blew up"); });
        std::fprintf(stderr, "caller resumed\n");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "panic error: closure blew up");
}

}  // namespace
}  // namespace fenro::application
