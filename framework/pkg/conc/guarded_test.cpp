/*
 * Exercises Guarded from several threads through handles (Lock, RLock) and through callbacks
 * (Write, Read). One test has parallel writers increment shared values and looks for lost updates,
 * with the default mutex and with std::mutex. The other overlaps two read handles, then starts a
 * writer that must not finish until the first handle is gone.
 */
#include "framework/pkg/conc/guarded.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/internal/testsupport/eventually.hpp"

namespace fenro::conc {
namespace {

using internal::testsupport::eventually;

TEST(GuardedTest, WritersOnManyThreadsLoseNoUpdate) {
  Guarded<std::map<int, int>> counts;
  Guarded<int, std::mutex> plain;
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        // The temporary handle lives until the end of the statement, so finding or inserting the
        // key and incrementing its count happen under one lock.
        ++(*counts.Lock())[i % 3];
        plain.Write([](int& n) { ++n; });
      }
    });
  }
  for (auto& t : threads) t.join();
  const int total = counts.Read([](const std::map<int, int>& m) {
    int sum = 0;
    for (const auto& [key, n] : m) sum += n;
    return sum;
  });
  EXPECT_EQ(total, kThreads * kRounds);
  EXPECT_EQ(*plain.RLock(), kThreads * kRounds);
}

TEST(GuardedTest, ReadersShareTheLockAndAWriterWaitsForThem) {
  Guarded<std::string> text(std::in_place, "first");
  std::atomic<bool> secondReaderIn{false};
  std::atomic<bool> written{false};
  std::thread writer;
  {
    auto held = text.RLock();
    std::thread reader([&] {
      auto again = text.RLock();
      secondReaderIn = (*again == "first");
    });
    // A second reader gets in while the first still holds its handle.
    EXPECT_TRUE(eventually([&] { return secondReaderIn.load(); }));
    reader.join();
    writer = std::thread([&] {
      *text.Lock() = "second";
      written = true;
    });
    // The handle still reads the value it locked: the writer is held back until it goes.
    EXPECT_EQ(*held, "first");
    EXPECT_FALSE(written.load());
  }
  // Joined only after the block has destroyed `held`; a join inside it would wait for a writer
  // that waits for `held`.
  writer.join();
  EXPECT_EQ(*text.RLock(), "second");
}

}  // namespace
}  // namespace fenro::conc
