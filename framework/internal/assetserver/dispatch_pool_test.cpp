/*
 * Checks the ring's resizing on plain integers, then the pool with one worker that is held inside
 * its serve function. Requests that count their own destruction show which were dropped with the
 * pool and which was still being served.
 */
#include "framework/internal/assetserver/dispatch_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/conc/sync.hpp"

namespace fenro::internal::assetserver {
namespace {

using internal::testsupport::eventually;

TEST(RingQueue, GrowsByDoublingAndShrinksByHalvingDownToItsMinimum) {
  ringqueue<int> ring(4);
  EXPECT_EQ(ring.Cap(), 4u);
  EXPECT_FALSE(ring.Remove());
  EXPECT_EQ(ring.Peek(), nullptr);
  // Wrapped around first, so that growing must put the oldest at the front.
  ring.Add(-1);
  ring.Add(-2);
  ASSERT_EQ(ring.Remove(), -1);
  ASSERT_EQ(ring.Remove(), -2);
  // Each step fills the ring exactly or goes one past full: the 5th element doubles 4 to 8, the
  // 9th gives 16 and the 17th gives 32.
  const struct {
    int add;  // elements added before the check
    std::size_t cap;
  } growth[] = {{4, 4}, {1, 8}, {3, 8}, {1, 16}, {7, 16}, {1, 32}};
  int next = 0;
  for (const auto& step : growth) {
    for (int i = 0; i < step.add; ++i) ring.Add(next++);
    EXPECT_EQ(ring.Cap(), step.cap) << ring.Len() << " elements";
  }
  ASSERT_EQ(ring.Len(), 17u);
  ASSERT_NE(ring.Peek(), nullptr);
  EXPECT_EQ(*ring.Peek(), 0);
  std::vector<std::size_t> caps;
  for (int want = 0; want < next; ++want) {
    std::optional<int> got = ring.Remove();
    ASSERT_EQ(got, want);
    caps.push_back(ring.Cap());
  }
  // 32 halves once 16 or fewer are left, 16 at 8, 8 at 4; never below 4.
  EXPECT_EQ(caps[0], 16u);
  // caps[i] is the size once 16 - i elements are left: caps[7] leaves 9, still above half of 16,
  // while caps[8] leaves 8 and halves the ring.
  EXPECT_EQ(caps[7], 16u);
  EXPECT_EQ(caps[8], 8u);
  EXPECT_EQ(caps[11], 8u);
  EXPECT_EQ(caps[12], 4u);
  EXPECT_EQ(caps.back(), 4u);
  EXPECT_EQ(ringqueue<int>(0).Cap(), 2u) << "two slots at least";
}

// Counts its destruction, which comes when the last shared pointer to it goes, whether that was
// held by the ring or by a worker.
class countedRequest final : public Request {
 public:
  explicit countedRequest(std::atomic<int>& gone) : gone_(gone) {}
  ~countedRequest() override { gone_.fetch_add(1); }
  Result<httpmodel::Body> Body() override { return httpmodel::Body(); }
  Result<> Close() override { return {}; }
  Result<httpmodel::Header*> Header() override { return std::unexpected(Error("none")); }
  Result<std::string> Method() override { return std::string("GET"); }
  ResponseWriter& Response() override { std::abort(); }
  Result<std::string> URL() override { return std::string(); }

 private:
  std::atomic<int>& gone_;
};

TEST(DispatchPool, RequestsCollectWhileTheWorkersAreBusyAndGoWithThePool) {
  std::atomic<int> served{0};
  std::atomic<int> gone{0};
  conc::Cell<void> release;
  {
    dispatchPool pool(1, 2, [&](const std::shared_ptr<Request>&) {
      served.fetch_add(1);
      release.Wait();
    });
    for (int i = 0; i < 9; ++i) pool.submit(std::make_shared<countedRequest>(gone));
    ASSERT_TRUE(eventually([&] { return served.load() == 1; }));
    // One of the nine is with the worker. The size is 8 either way: if all nine were queued first
    // the ring grew to 16, and taking one left 8, which halves it again.
    EXPECT_EQ(pool.waiting(), 8u);
    EXPECT_EQ(pool.capacity(), 8u);
  }
  // The requests still waiting went with the pool; the one being served finishes.
  EXPECT_EQ(gone.load(), 8);
  release.Set();
  // The worker still uses served and release by reference, so the test must not end before the
  // ninth request is gone, which follows the serve function's return.
  EXPECT_TRUE(eventually([&] { return gone.load() == 9; }));
  EXPECT_EQ(served.load(), 1);
}

}  // namespace
}  // namespace fenro::internal::assetserver
