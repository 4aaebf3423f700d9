#include "framework/pkg/conc/queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/internal/testsupport/eventually.hpp"

namespace fenro::conc {
namespace {

using namespace std::chrono_literals;

// Long enough for a thread that should be blocked to have run on, had it not been.
constexpr auto kSettle = 50ms;

using internal::testsupport::eventually;

TEST(QueueTest, BufferedQueueIsFifoAndRefusesWhenFull) {
  for (std::size_t capacity : {1u, 3u, 64u}) {
    SCOPED_TRACE(capacity);
    Queue<int> queue(capacity);
    EXPECT_EQ(queue.Capacity(), capacity);
    for (std::size_t i = 0; i < capacity; ++i) ASSERT_TRUE(queue.TrySend(static_cast<int>(i)));
    EXPECT_FALSE(queue.TrySend(-1));
    EXPECT_EQ(queue.Size(), capacity);
    for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(queue.Receive(), static_cast<int>(i));
    EXPECT_EQ(queue.TryReceive(), std::nullopt);
    EXPECT_EQ(queue.Size(), 0u);
  }
}

TEST(QueueTest, CopiesShareOneQueue) {
  Queue<std::string> a(2);
  // The copy is what is under test.
  Queue<std::string> b = a;  // NOLINT(performance-unnecessary-copy-initialization)
  ASSERT_TRUE(a.Send("x"));
  EXPECT_EQ(b.TryReceive(), "x");
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == Queue<std::string>(2));
}

TEST(QueueTest, HandOffSendWaitsForAReceiver) {
  Queue<int> queue(0);
  EXPECT_FALSE(queue.TrySend(1)) << "nobody is receiving";
  EXPECT_EQ(queue.TryReceive(), std::nullopt);

  std::atomic<bool> sent{false};
  std::thread sender([&] {
    EXPECT_TRUE(queue.Send(7));
    sent = true;
  });
  // Room for a sender that does not wait to finish.
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(sent) << "a hand-off completes only when the item is taken";
  EXPECT_EQ(queue.Size(), 0u);
  EXPECT_EQ(queue.Receive(), 7);
  sender.join();
  EXPECT_TRUE(sent);
}

TEST(QueueTest, HandOffTrySendSucceedsOnlyWithAWaitingReceiver) {
  Queue<int> queue(0);
  std::optional<int> got;
  std::thread receiver([&] { got = queue.Receive(); });
  EXPECT_TRUE(eventually([&] { return queue.TrySend(42); }));
  receiver.join();
  EXPECT_EQ(got, 42);
  EXPECT_FALSE(queue.TrySend(43)) << "the receiver has gone";
}

TEST(QueueTest, FullQueueBlocksTheSenderUntilAReceiveMakesRoom) {
  Queue<int> queue(2);
  ASSERT_TRUE(queue.Send(1));
  ASSERT_TRUE(queue.Send(2));
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    EXPECT_TRUE(queue.Send(3));
    sent = true;
  });
  // Room for a sender that does not block to finish.
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(sent);
  EXPECT_EQ(queue.Receive(), 1);
  sender.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(queue.Receive(), 2);
  EXPECT_EQ(queue.Receive(), 3);
}

TEST(QueueTest, CloseWakesBlockedSendersAndReceivers) {
  for (std::size_t capacity : {0u, 1u}) {
    SCOPED_TRACE(capacity);
    Queue<int> full(capacity);
    if (capacity == 1) {
      ASSERT_TRUE(full.Send(0));
    }
    Queue<int> empty(capacity);

    std::vector<std::thread> waiting;
    std::atomic<int> refusedSends{0};
    std::atomic<int> closedReceives{0};
    for (int i = 0; i < 3; ++i) {
      waiting.emplace_back([&] {
        if (!full.Send(1)) ++refusedSends;
      });
      waiting.emplace_back([&] {
        if (!empty.Receive()) ++closedReceives;
      });
    }
    // Lets the threads block first; one that meets a closed queue passes too, but shows less.
    std::this_thread::sleep_for(kSettle);
    full.Close();
    empty.Close();
    for (auto& t : waiting) t.join();
    EXPECT_EQ(refusedSends, 3);
    EXPECT_EQ(closedReceives, 3);
    EXPECT_TRUE(full.Closed());
    EXPECT_FALSE(full.Send(2));
    EXPECT_FALSE(full.TrySend(2));
    full.Close();  // a second close changes nothing
  }
}

TEST(QueueTest, ClosedQueueStillDrainsWhatItHolds) {
  Queue<int> queue(3);
  queue.Send(1);
  queue.Send(2);
  queue.Close();
  EXPECT_EQ(queue.Receive(), 1);
  EXPECT_EQ(queue.ReceiveFor(1s).value, 2);
  EXPECT_EQ(queue.Receive(), std::nullopt);
  EXPECT_EQ(queue.ReceiveFor(1s).status, RecvStatus::Closed);
}

TEST(QueueTest, ClosedQueueIsABroadcastStopSignal) {
  Queue<Unit> stop(0);
  std::atomic<int> stopped{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 8; ++i) {
    workers.emplace_back([&] {
      if (!stop.Receive()) ++stopped;
    });
  }
  // Lets the workers block first; one that meets a closed queue passes too, but shows less.
  std::this_thread::sleep_for(kSettle);
  stop.Close();
  for (auto& t : workers) t.join();
  EXPECT_EQ(stopped, 8);
}

TEST(QueueTest, ReceiveForTellsItemClosedAndTimeoutApart) {
  Queue<int> queue(1);
  auto start = Clock::now();
  auto timedOut = queue.ReceiveFor(30ms);
  EXPECT_EQ(timedOut.status, RecvStatus::Timeout);
  EXPECT_FALSE(timedOut.value);
  EXPECT_GE(Clock::now() - start, 25ms);
  EXPECT_EQ(queue.ReceiveFor(0ms).status, RecvStatus::Timeout);

  std::thread sender([&] {
    // Sent while ReceiveFor (most likely) waits already, which is the case under test.
    std::this_thread::sleep_for(20ms);
    queue.Send(5);
  });
  auto got = queue.ReceiveFor(10s);
  sender.join();
  EXPECT_EQ(got.status, RecvStatus::Item);
  EXPECT_EQ(got.value, 5);

  std::thread closer([&] {
    // Closed while ReceiveUntil (most likely) waits already, which is the case under test.
    std::this_thread::sleep_for(20ms);
    queue.Close();
  });
  EXPECT_EQ(queue.ReceiveUntil(Clock::now() + 10s).status, RecvStatus::Closed);
  closer.join();
}

TEST(QueueTest, ReceiveThatTimedOutDoesNotSwallowALaterItem) {
  Queue<int> queue(0);
  for (int round = 0; round < 20; ++round) {
    EXPECT_EQ(queue.ReceiveFor(1ms).status, RecvStatus::Timeout);
  }
  EXPECT_FALSE(queue.TrySend(1)) << "no receiver may be left listed after its timeout";
  std::thread receiver([&] { EXPECT_EQ(queue.Receive(), 2); });
  EXPECT_TRUE(eventually([&] { return queue.TrySend(2); }));
  receiver.join();
}

TEST(QueueTest, ManyProducersAndConsumersDeliverEveryItemExactlyOnce) {
  constexpr int kProducers = 4;
  constexpr int kConsumers = 4;
#ifdef _WIN32
  constexpr int kPerProducer = 300;  // thread switches under Wine cost a few hundred microseconds
#else
  constexpr int kPerProducer = 2000;
#endif
  for (std::size_t capacity : {0u, 1u, 16u}) {
    SCOPED_TRACE(capacity);
    Queue<int> queue(capacity);
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(kProducers) * kPerProducer);
    std::vector<std::thread> threads;
    std::atomic<int> producing{kProducers};
    for (int p = 0; p < kProducers; ++p) {
      threads.emplace_back([&, p] {
        for (int i = 0; i < kPerProducer; ++i) EXPECT_TRUE(queue.Send(p * kPerProducer + i));
        if (--producing == 0) queue.Close();
      });
    }
    // Each consumer also checks that one producer's items arrive in the order they were sent.
    std::atomic<int> outOfOrder{0};
    for (int c = 0; c < kConsumers; ++c) {
      threads.emplace_back([&] {
        std::vector<int> last(kProducers, -1);
        while (auto item = queue.Receive()) {
          ++seen[static_cast<std::size_t>(*item)];
          int producer = *item / kPerProducer;
          if (*item <= last[static_cast<std::size_t>(producer)]) ++outOfOrder;
          last[static_cast<std::size_t>(producer)] = *item;
        }
      });
    }
    for (auto& t : threads) t.join();
    int wrong = 0;
    for (auto& count : seen) wrong += count != 1;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(outOfOrder, 0);
  }
}

}  // namespace
}  // namespace fenro::conc
