/*
 * Drives chunk stores with hand-made parts and compares their answers, their count of sets and
 * what the process budget has in use. Each test builds its own limits, budget and store, and
 * passes the time in as an argument, so expiry is tested without sleeping. The table test adds a
 * few good parts, then one that must be refused with a given text.
 */
#include "framework/pkg/application/streams/stream_chunks.hpp"

#include <gtest/gtest.h>

#include "framework/pkg/application/streams/stream_errors.hpp"

namespace fenro::application {
namespace {

using namespace std::chrono_literals;

// "missing parts", the whole message, or "error <text>".
std::string shown(const Result<std::optional<std::string>>& added) {
  // One text tells the three outcomes apart, so a single EXPECT_EQ covers success and failure
  // alike.
  if (!added) return "error " + added.error().Text();
  return added->value_or("missing parts");
}

// Members are initialised in the order declared: `budgets` is built from `limits`, and `store`
// from both, so these three can't be reordered.
struct chunkFixture {
  explicit chunkFixture(streamLimits l = {})
      : limits(l), budgets(std::make_shared<streamBudgets>(limits)), store(limits, budgets) {}
  [[nodiscard]] std::size_t heldBytes() const { return budgets->inUse().chunkBytes; }
  [[nodiscard]] std::size_t heldParts() const { return budgets->inUse().chunkParts; }
  streamLimits limits;
  std::shared_ptr<streamBudgets> budgets;
  streamChunkStore store;
  conc::TimePoint t0 = conc::Clock::now();
};

TEST(StreamChunks, PartsInAnyOrderJoinInIndexOrderWhenTheLastArrivesAndTheLastMayBeSentAgain) {
  chunkFixture f;
  // Index 2 comes first, so joining in order of arrival would give "ccabbb" instead of "abbbcc".
  EXPECT_EQ(shown(f.store.add("m", 2, 3, "cc", f.t0)), "missing parts");
  EXPECT_EQ(shown(f.store.add("m", 0, 3, "a", f.t0)), "missing parts");
  EXPECT_EQ(f.heldParts(), 2u);
  EXPECT_EQ(shown(f.store.add("m", 1, 3, "bbb", f.t0)), "abbbcc");
  // Still held, for a retry of the part that completed it.
  EXPECT_EQ(shown(f.store.add("m", 1, 3, "bbb", f.t0)), "abbbcc");
  // 1 + 3 + 2 bytes: the retry was answered from the assembled message and counted nothing more.
  EXPECT_EQ(f.heldBytes(), 6u);
  f.store.remove("m");
  EXPECT_EQ(f.heldBytes(), 0u);
  EXPECT_EQ(f.heldParts(), 0u);
  // The id names a new set now.
  EXPECT_EQ(shown(f.store.add("m", 0, 2, "x", f.t0)), "missing parts");
}

TEST(StreamChunks, AFaultySetIsDroppedWithItsErrorAndGivesBackWhatItHeld) {
  streamLimits small;
  // Small enough for the last two cases: 5 + 3 bytes leave 2 of 10, too few for 3 more, and a
  // third id finds both set places taken.
  small.chunkStoreBytes = 10;
  small.chunkSets = 2;
  const struct {
    const char* what;
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t, std::string>> before;
    std::tuple<std::string, std::uint32_t, std::uint32_t, std::string> refused;
    std::string error;
    // Sets left in the store after the refusal.
    std::size_t setsLeft;
  } cases[] = {
      {"an index sent twice", {{"m", 0, 3, "a"}}, {"m", 0, 3, "a"}, "duplicate chunk index", 0},
      {"another total", {{"m", 0, 3, "a"}}, {"m", 1, 4, "b"}, "conflicting chunk total", 0},
      {"another part after the set was assembled",
       {{"m", 0, 2, "a"}, {"m", 1, 2, "b"}},
       {"m", 0, 2, "a"},
       "duplicate chunk index",
       0},
      {"the completing part with other bytes",
       {{"m", 0, 2, "a"}, {"m", 1, 2, "b"}},
       {"m", 1, 2, "B"},
       "duplicate chunk index",
       0},
      {"more bytes than the store holds",
       {{"other", 0, 2, "12345"}, {"m", 0, 3, "123"}},
       {"m", 1, 3, "123"},
       "assembled frame too large",
       1},
      {"a set more than the store keeps",
       {{"a", 0, 2, "1"}, {"b", 0, 2, "1"}},
       {"c", 0, 2, "1"},
       "fenro: stream send buffer full",
       2},
  };
  for (const auto& c : cases) {
    chunkFixture f(small);
    for (const auto& [id, index, total, bytes] : c.before) {
      ASSERT_TRUE(f.store.add(id, index, total, bytes, f.t0)) << c.what;
    }
    const auto& [id, index, total, bytes] = c.refused;
    Result<std::optional<std::string>> got = f.store.add(id, index, total, bytes, f.t0);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().Text(), c.error) << c.what;
    EXPECT_EQ(f.store.sets(), c.setsLeft) << c.what;
    EXPECT_EQ(f.heldBytes(), f.store.bytes()) << c.what << ": the budget holds what the store does";
    // Closing gives back what the sets that survived the refusal still held, such as the 5 bytes
    // of "other".
    f.store.close();
    EXPECT_EQ(f.heldBytes(), 0u) << c.what;
    EXPECT_EQ(f.heldParts(), 0u) << c.what;
  }
}

TEST(StreamChunks, TheProcessBudgetRefusesAPartAndANewSetLeavesNothingBehind) {
  streamLimits limits;
  // Two parts for the whole process, shared by both stores: "x" and "m" take one each and nothing
  // is left for "n".
  limits.processChunkParts = 2;
  chunkFixture f(limits);
  streamChunkStore other(limits, f.budgets);
  ASSERT_TRUE(other.add("x", 0, 3, "1", f.t0));
  ASSERT_TRUE(f.store.add("m", 0, 3, "1", f.t0));
  Result<std::optional<std::string>> refused = f.store.add("n", 0, 3, "1", f.t0);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(errs::Is(refused.error(), ErrStreamSendBufferFull()));
  EXPECT_EQ(f.store.sets(), 1u) << "the set made by the refused part is gone";
  other.close();
  EXPECT_TRUE(f.store.add("n", 0, 3, "1", f.t0)) << "the budget was given back";
}

TEST(StreamChunks, ASetThatNeverCompletesExpiresAndAClosedStoreTakesNoPart) {
  streamLimits limits;
  // At t0 + 21s the first two sets are 21s old and dropped, even the assembled "done"; "late",
  // made at t0 + 15s, is only 6s old and stays.
  limits.chunkSetLifetime = 20s;
  chunkFixture f(limits);
  ASSERT_TRUE(f.store.add("never", 0, 4096, std::string(1000, 'x'), f.t0));
  ASSERT_TRUE(f.store.add("done", 0, 1, "whole", f.t0));
  ASSERT_TRUE(f.store.add("late", 0, 2, "a", f.t0 + 15s));
  EXPECT_EQ(f.store.sets(), 3u);
  // The next part, after the lifetime of the first two, clears them out first.
  ASSERT_TRUE(f.store.add("late", 1, 2, "b", f.t0 + 21s));
  EXPECT_EQ(f.store.sets(), 1u);
  EXPECT_EQ(f.store.bytes(), 2u);
  EXPECT_EQ(f.heldBytes(), 2u);
  // The expired set's id starts over.
  EXPECT_EQ(shown(f.store.add("never", 1, 4096, "y", f.t0 + 21s)), "missing parts");

  f.store.close();
  EXPECT_EQ(f.heldBytes(), 0u);
  // The closed check comes before anything else in add, so even a part that would complete its set
  // at once is refused.
  Result<std::optional<std::string>> closed = f.store.add("m", 0, 1, "a", f.t0);
  ASSERT_FALSE(closed);
  EXPECT_TRUE(errs::Is(closed.error(), ErrStreamClosed()));
}

}  // namespace
}  // namespace fenro::application
