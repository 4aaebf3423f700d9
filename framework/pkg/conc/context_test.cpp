/*
 * Tests how contexts end, whether by a cancel function, a deadline or a parent, and which reason
 * they keep. The done queue shows that a context ended and Err shows why, so most tests look at
 * both. Long waits are upper limits that return as soon as the queue closes.
 */
#include "framework/pkg/conc/context.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace fenro::conc {
namespace {

using namespace std::chrono_literals;

bool ended(const Context& ctx) {
  return ctx.Done().Closed();
}

TEST(ContextTest, BackgroundNeverEnds) {
  Context background = Background();
  EXPECT_FALSE(background.Err());
  EXPECT_FALSE(ended(background));
  // Timeout and not Closed: nothing ended the context during the wait.
  EXPECT_EQ(background.Done().ReceiveFor(10ms).status, RecvStatus::Timeout);
  EXPECT_FALSE(Context().Err());
}

TEST(ContextTest, CancelEndsTheContextAndEverythingBelowItButNotAbove) {
  auto [parent, cancelParent] = WithCancel(Background());
  // The tree is parent over child and sibling, with grandchild under child. Cancelling child must
  // reach only grandchild.
  auto [child, cancelChild] = WithCancel(parent);
  auto [grandchild, cancelGrandchild] = WithCancel(child);
  auto [sibling, cancelSibling] = WithCancel(parent);

  cancelChild();
  EXPECT_TRUE(ended(child));
  EXPECT_TRUE(ended(grandchild));
  EXPECT_FALSE(ended(parent));
  EXPECT_FALSE(ended(sibling));
  ASSERT_TRUE(grandchild.Err());
  EXPECT_TRUE(errs::Is(*grandchild.Err(), Canceled()));
  EXPECT_EQ(grandchild.Err()->Text(), "context canceled");

  cancelParent();
  cancelParent();  // idempotent
  EXPECT_TRUE(ended(sibling));
  EXPECT_TRUE(errs::Is(*parent.Err(), Canceled()));
  EXPECT_FALSE(errs::Is(*parent.Err(), DeadlineExceeded()));
  EXPECT_FALSE(errs::Is(*parent.Err(), Error("context canceled")))
      << "the reasons match by identity, not by text";
  // Both contexts ended through their parents, so these calls change nothing.
  cancelGrandchild();
  cancelSibling();
}

TEST(ContextTest, DeadlineEndsTheContextWithItsOwnReason) {
  auto start = Clock::now();
  auto [ctx, cancel] = WithTimeout(Background(), 30ms);
  auto [child, cancelChild] = WithCancel(ctx);
  // Waiting on the child shows that the timer's ending is passed down from ctx.
  EXPECT_EQ(child.Done().ReceiveFor(10s).status, RecvStatus::Closed);
  // Leaves 5 ms of slack below the 30 ms timeout.
  EXPECT_GE(Clock::now() - start, 25ms);
  // The parent's reason is recorded before its children are cancelled, so it is present once the
  // child's queue has closed.
  ASSERT_TRUE(ctx.Err());
  EXPECT_TRUE(errs::Is(*ctx.Err(), DeadlineExceeded()));
  EXPECT_EQ(ctx.Err()->Text(), "context deadline exceeded");
  ASSERT_TRUE(child.Err());
  EXPECT_TRUE(errs::Is(*child.Err(), DeadlineExceeded())) << "a child takes its parent's reason";

  cancel();
  EXPECT_TRUE(errs::Is(*ctx.Err(), DeadlineExceeded())) << "the first reason stays";
  cancelChild();
}

TEST(ContextTest, CancelBeforeTheDeadlineKeepsCanceled) {
  // A loaded machine may reach the deadline before cancel() is done, and then that reason rightly
  // wins; such a round proves nothing, so it is run again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Taken before the deadline is computed. If cancel() returns within 40 ms of this point, the
    // deadline cannot have come first.
    const TimePoint before = Clock::now();
    auto [ctx, cancel] = WithTimeout(Background(), 40ms);
    cancel();
    if (Clock::now() - before >= 40ms) continue;
    // Past the deadline, which must not replace the reason.
    std::this_thread::sleep_for(80ms);
    ASSERT_TRUE(ctx.Err());
    EXPECT_TRUE(errs::Is(*ctx.Err(), Canceled()));
    return;
  }
  FAIL() << "cancel() never finished before a 40 ms deadline in five attempts";
}

TEST(ContextTest, EarlierParentDeadlineStaysInForce) {
  auto start = Clock::now();
  auto [parent, cancelParent] = WithTimeout(Background(), 30ms);
  // The child asks for an hour but keeps the 30 ms it inherits, and the parent's timer ends it.
  auto [child, cancelChild] = WithTimeout(parent, 1h);
  EXPECT_EQ(child.Done().ReceiveFor(10s).status, RecvStatus::Closed);
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_TRUE(errs::Is(*child.Err(), DeadlineExceeded()));
  cancelParent();
  cancelChild();
}

TEST(ContextTest, DerivingFromAnEndedContextEndsAtOnce) {
  auto [parent, cancel] = WithCancel(Background());
  cancel();
  // The parent has ended but has no deadline, so WithDeadline still starts a timer for the hour,
  // then finds the child already ended and stops it.
  auto [child, cancelChild] = WithTimeout(parent, 1h);
  EXPECT_TRUE(ended(child));
  EXPECT_TRUE(errs::Is(*child.Err(), Canceled()));

  // A deadline one second in the past ends the context before the call returns, without a timer.
  auto [past, cancelPast] = WithDeadline(Background(), Clock::now() - 1s);
  EXPECT_TRUE(ended(past));
  EXPECT_TRUE(errs::Is(*past.Err(), DeadlineExceeded()));
  cancelChild();
  cancelPast();
}

TEST(ContextTest, ConcurrentCancelsAndDerivationsAllEnd) {
  auto [root, cancelRoot] = WithCancel(Background());
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread appends only to its own list, so no lock is
  // needed.
  std::vector<std::vector<Context>> made(8);
  for (std::size_t t = 0; t < made.size(); ++t) {
    // t is copied because the loop changes it while earlier threads are running.
    threads.emplace_back([&, t, cancel = cancelRoot] {
      for (int i = 0; i < 200; ++i) {
        auto [child, cancelChild] = WithCancel(root);
        made[t].push_back(child);
        // Cancels 29 of the 200 children directly (0, 7, up to 196). The others depend on the root
        // to end them.
        if (i % 7 == 0) cancelChild();
        // In thread 0, children 0 to 100 are derived from a running root unless it has ended
        // already, and the last 99 from an ended one. The other threads meet the change at
        // whatever point they have reached.
        if (t == 0 && i == 100) cancel();
      }
    });
  }
  for (auto& t : threads) t.join();
  cancelRoot();
  for (const auto& list : made) {
    for (const Context& ctx : list) {
      // All 1600 contexts must have ended with the same reason, whichever way it reached them.
      ASSERT_TRUE(ended(ctx));
      EXPECT_TRUE(errs::Is(*ctx.Err(), Canceled()));
    }
  }
}

}  // namespace
}  // namespace fenro::conc
