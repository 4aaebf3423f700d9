#include "framework/internal/mailbox/mailbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/conc/sync.hpp"

namespace fenro::internal::mailbox {
namespace {

using namespace std::chrono_literals;

// Counts consumed items and releases a waiter once `expected` have gone through.
class tally {
 public:
  explicit tally(int expected) : expected_(expected) {}
  void one() {
    if (++count_ == expected_) done_.Set();
  }
  bool waitAll() const { return done_.WaitFor(20s); }

 private:
  int expected_;
  std::atomic<int> count_{0};
  conc::Cell<void> done_;
};

TEST(Mailbox, ManySendersOneAtATimeEachSendersOrderKept) {
  constexpr int kSenders = 8;
  constexpr int kItems = 400;
  std::atomic<int> inFlight{0};
  std::atomic<int> overlaps{0};
  std::vector<std::pair<int, int>> seen;  // written by the consumer only
  tally all(kSenders * kItems);
  Mailbox<std::pair<int, int>> box([&](const std::pair<int, int>& item) {
    if (inFlight.fetch_add(1) != 0) ++overlaps;
    seen.push_back(item);
    // A slow item now and then gives a second drain task, were there one, room to overlap.
    if (item.second % 50 == 0) std::this_thread::sleep_for(100us);
    inFlight.fetch_sub(1);
    all.one();
  });

  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&box, s] {
      for (int i = 0; i < kItems; ++i) {
        box.Send({s, i});
        // Lets the drain task empty the list now and then, so it ends and starts again.
        if (i % 97 == 0) std::this_thread::sleep_for(1ms);
      }
    });
  }
  for (auto& t : senders) t.join();
  ASSERT_TRUE(all.waitAll());

  EXPECT_EQ(overlaps.load(), 0);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kSenders * kItems));
  std::vector<int> next(kSenders, 0);
  for (auto [s, i] : seen) {
    ASSERT_EQ(i, next[s]) << "sender " << s;
    ++next[s];
  }
  // The last item leaves the list just after its consumer returns.
  EXPECT_TRUE(testsupport::eventually([&box] { return box.Pending() == 0; }));
  EXPECT_EQ(box.Pending(), 0u);
}

TEST(Mailbox, SendDoesNotWaitForABlockedConsumer) {
  conc::Cell<void> gate;
  conc::Cell<void> firstEntered;
  std::vector<int> seen;
  tally all(1001);
  Mailbox<int> box([&](const int& item) {
    if (item == 0) {
      firstEntered.Set();
      gate.Wait();
    }
    seen.push_back(item);
    all.one();
  });

  box.Send(0);
  ASSERT_TRUE(firstEntered.WaitFor(10s));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= 1000; ++i) box.Send(i);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The item being consumed stays counted until it is done.
  EXPECT_EQ(box.Pending(), 1001u);

  gate.Set();
  ASSERT_TRUE(all.waitAll());
  ASSERT_EQ(seen.size(), 1001u);
  for (int i = 0; i <= 1000; ++i) ASSERT_EQ(seen[i], i);
}

TEST(Mailbox, APanickingConsumerIsReportedAndTheMailboxGoesOn) {
  std::mutex mu;
  std::vector<std::string> reported;
  panics::SetReporter({.panicHandler =
                           [&](const panics::PanicDetails& d) {
                             std::lock_guard guard(mu);
                             reported.push_back(d.Error.Text());
                           },
                       .handleError = {}});
  std::vector<std::string> seen;
  Mailbox<std::string> box([&](const std::string& item) {
    if (item == "bad") panics::Panic("delivery failed");
    seen.push_back(item);
  });
  auto waitIdle = [&box] { return testsupport::eventually([&box] { return box.Pending() == 0; }); };
  box.Send("a");
  box.Send("bad");
  box.Send("c");
  ASSERT_TRUE(waitIdle());
  // The drain that met the panic went on and then ended; the next item starts a new one.
  box.Send("d");
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "c", "d"}));
  {
    std::lock_guard guard(mu);
    EXPECT_EQ(reported, (std::vector<std::string>{"delivery failed"}));
  }
  panics::SetReporter({});
}

}  // namespace
}  // namespace fenro::internal::mailbox
