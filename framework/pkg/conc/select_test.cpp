/*
 * Checks which case a Select runs, what its callback receives and what is left in the queues
 * afterwards. The early tests make a case ready before the call, so polling alone settles them.
 * Later ones send, cancel or time out from a sleeping select, which goes through listing, claiming
 * and unlisting the waiter. TrySend on a hand-off queue serves as a probe, since it succeeds only
 * while a receiver is listed. The last test races all of this under load.
 */
#include "framework/pkg/conc/select.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::conc {
namespace {

using namespace std::chrono_literals;

TEST(SelectTest, RunsTheReadyCaseAndTellsWhichOne) {
  Queue<int> numbers(1);
  Queue<std::string> words(1);
  ASSERT_TRUE(words.Send("hello"));
  std::string got;
  int ran = Select(OnReceive(numbers, [&](std::optional<int>) { got = "number"; }),
                   OnReceive(words, [&](std::optional<std::string> w) { got = w.value_or("?"); }));
  // Only `words` holds an item, so position 1 wins whichever queue is polled first.
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(got, "hello");
  EXPECT_EQ(words.Size(), 0u);
}

TEST(SelectTest, ClosedQueueIsReadyWithNothing) {
  Queue<int> open(1);
  Queue<int> closed(1);
  closed.Close();
  bool sawClose = false;
  int ran = Select(OnReceive(open, [](std::optional<int>) {}),
                   OnReceive(closed, [&](std::optional<int> v) { sawClose = !v; }));
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(sawClose);
}

TEST(SelectTest, DefaultRunsOnlyWhenNothingIsReady) {
  Queue<int> queue(1);
  int item = 0;
  auto once = [&] {
    return Select(OnReceive(queue, [&](std::optional<int> v) { item = v.value_or(-1); }),
                  OnDefault([] {}));
  };
  EXPECT_EQ(once(), 1);
  queue.Send(3);
  EXPECT_EQ(once(), 0);
  EXPECT_EQ(item, 3);

  // With no sender blocked on it, an open hand-off queue has nothing to take, so the default at
  // position 1 runs.
  Queue<int> handOff(0);
  EXPECT_EQ(Select(OnReceive(handOff, [](std::optional<int>) {}), OnDefault([] {})), 1);
  EXPECT_FALSE(handOff.TrySend(1)) << "a select with a default never waits as a receiver";
}

TEST(SelectTest, TimeoutRunsWhenNothingArrivesAndTheEarliestWins) {
  Queue<int> queue(0);
  auto start = Clock::now();
  // The shorter timeout comes last, so position 2 shows that the deadlines are compared and not
  // taken in order.
  int ran = Select(OnReceive(queue, [](std::optional<int>) {}), OnTimeout(10s, [] {}),
                   OnTimeout(30ms, [] {}));
  EXPECT_EQ(ran, 2);
  EXPECT_GE(Clock::now() - start, 25ms);
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_FALSE(queue.TrySend(1)) << "the timed-out select is no longer listed";

  EXPECT_EQ(Select(OnDeadline(Clock::now() - 1s, [] {})), 0) << "a passed deadline is ready";
}

TEST(SelectTest, ItemArrivingWhileWaitingWinsOverTheTimeout) {
  Queue<int> queue(0);
  std::thread sender([&] {
    // Sent while the select is (most likely) waiting already, which is the case under test.
    std::this_thread::sleep_for(20ms);
    queue.Send(9);
  });
  // A close would store -1 and a timeout would leave 0, so 9 can only be the sent item.
  int item = 0;
  int ran = Select(OnReceive(queue, [&](std::optional<int> v) { item = v.value_or(-1); }),
                   OnTimeout(10s, [] {}));
  sender.join();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(item, 9);
}

TEST(SelectTest, CancellingTheContextWakesAWaitingSelect) {
  auto [ctx, cancel] = WithCancel(Background());
  Queue<int> queue(0);
  std::thread canceller([cancel = cancel] {
    // Cancelled while the select is (most likely) waiting already, which is the case under test.
    std::this_thread::sleep_for(20ms);
    cancel();
  });
  bool done = false;
  // OnDone is a receive case on ctx.Done(), so cancelling wakes the select through a queue, as an
  // item would.
  int ran = Select(OnReceive(queue, [](std::optional<int>) {}), OnDone(ctx, [&] { done = true; }),
                   OnTimeout(10s, [] {}));
  canceller.join();
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(done);
}

TEST(SelectTest, HandOffSenderCompletesWithAWaitingSelect) {
  Queue<int> first(0);
  Queue<int> second(0);
  std::atomic<int> got{0};
  std::thread selecting([&] {
    // The added 100 tells the cases apart: 7 through `second` gives 107, through `first` just 7.
    Select(OnReceive(first, [&](std::optional<int> v) { got = v.value_or(-1); }),
           OnReceive(second, [&](std::optional<int> v) { got = 100 + v.value_or(-1); }));
  });
  // TrySend succeeds only once the select is listed as a receiver.
  EXPECT_TRUE(internal::testsupport::eventually([&] { return second.TrySend(7); }));
  selecting.join();
  EXPECT_EQ(got, 107);
  EXPECT_FALSE(first.TrySend(1)) << "the finished select left no receiver behind";
}

// Both cases list the same waiter with one queue, and only one claim on it can succeed. If Send(2)
// meets the leftover entry of the first select, its claim fails, the entry is dropped and the
// sender blocks until the next select takes the item. The two rounds therefore add up to 1 + 2 =
// 3.
TEST(SelectTest, SameQueueTwiceTakesOneItem) {
  Queue<int> queue(0);
  std::thread sender([&] {
    queue.Send(1);
    queue.Send(2);
  });
  int total = 0;
  for (int i = 0; i < 2; ++i) {
    Select(OnReceive(queue, [&](std::optional<int> v) { total += v.value_or(0); }),
           OnReceive(queue, [&](std::optional<int> v) { total += v.value_or(0); }));
  }
  sender.join();
  EXPECT_EQ(total, 3);
}

TEST(SelectTest, BusyQueueDoesNotStarveTheOther) {
  constexpr int kRounds = 2000;
  Queue<int> a(1);
  Queue<int> b(1);
  std::array<int, 2> wins{};
  for (int i = 0; i < kRounds; ++i) {
    // TrySend refills the queue that won the last round and is refused by the one still full, so
    // both cases are ready in every round.
    a.TrySend(0);
    b.TrySend(0);
    ++wins[static_cast<std::size_t>(
        Select(OnReceive(a, [](std::optional<int>) {}), OnReceive(b, [](std::optional<int>) {})))];
  }
  // Even odds give each queue about 1000 of the 2000 wins, so 500 leaves wide room for chance,
  // while a fixed polling order would give 2000 to 0.
  EXPECT_GT(wins[0], kRounds / 4);
  EXPECT_GT(wins[1], kRounds / 4);
}

// The panic is raised while the cases are being sorted by kind, before any callback runs.
TEST(SelectTest, TwoDefaultsArePanics) {
  EXPECT_THROW(Select(OnDefault([] {}), OnDefault([] {})), panics::PanicError);
}

// Producers race the consumers' listing and unlisting on every item: a lost wake-up shows as a
// consumer stuck until its timeout, a double delivery or a lost item as a wrong count.
TEST(SelectTest, StressNoLostWakeUpsAndEveryItemOnce) {
  constexpr int kProducers = 3;
  constexpr int kConsumers = 2;
  constexpr int kPerProducer = 1500;
  // Two hand-off queues and one with a single buffered slot, so items reach consumers both
  // directly from a sender and through the buffer.
  std::array<Queue<int>, 3> queues{Queue<int>(0), Queue<int>(1), Queue<int>(0)};
  std::vector<std::atomic<int>> seen(static_cast<std::size_t>(kProducers) * kPerProducer);
  std::atomic<int> stuck{0};
  std::atomic<int> received{0};
  Queue<Unit> finished(0);

  std::vector<std::thread> consumers;
  for (int c = 0; c < kConsumers; ++c) {
    consumers.emplace_back([&] {
      bool stop = false;
      while (!stop) {
        auto take = [&](std::optional<int> v) {
          // Once a stuck consumer has closed the queues, the other one receives nullopt here,
          // which must not count as an item.
          if (v) {
            ++seen[static_cast<std::size_t>(*v)];
            ++received;
          }
        };
        Select(OnReceive(queues[0], take), OnReceive(queues[1], take), OnReceive(queues[2], take),
               OnReceive(finished, [&](std::optional<Unit>) { stop = true; }), OnTimeout(10s, [&] {
                 ++stuck;
                 stop = true;
                 for (auto& queue : queues) queue.Close();  // lets blocked producers go
               }));
      }
    });
  }
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        // Item numbers are unique: producer 1 sends 1500 to 2999. Each producer moves on one queue
        // per item, so all three queues see all producers.
        queues[static_cast<std::size_t>((p + i) % 3)].Send(p * kPerProducer + i);
      }
    });
  }
  for (auto& t : producers) t.join();
  // Every item was taken (hand-offs) or sits in the one buffered queue until drained.
  EXPECT_TRUE(
      internal::testsupport::eventually([&] { return received >= kProducers * kPerProducer; }));
  // Closed only after every item is counted: a select picks at random among ready cases, so an
  // earlier close could stop the consumers with an item still buffered. One close stops both of
  // them.
  finished.Close();
  for (auto& t : consumers) t.join();
  EXPECT_EQ(stuck, 0);
  int wrong = 0;
  // Checked item by item, because one lost and one doubled item would cancel out in `received`.
  for (auto& count : seen) wrong += count != 1;
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace fenro::conc
