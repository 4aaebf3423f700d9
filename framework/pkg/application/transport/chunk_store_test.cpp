/*
 * Checks that the chunk store joins parts correctly and that its limits and accounting hold when
 * sets are refused, replaced, expired or filled from several threads. Most checks turn each result
 * of add into a short text and then compare the store's counters, so a set that is dropped without
 * giving its bytes back shows up. Times are passed in by the tests, which lets expiry be tested
 * without waiting.
 */
#include "framework/pkg/application/transport/chunk_store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace fenro::application {
namespace {

using std::chrono::seconds;

// Tells the three outcomes of add apart: an error, a part stored while others are missing, and a
// completed body.
std::string shown(const Result<std::optional<std::string>>& added) {
  if (!added) return "error " + added.error().Text();
  return *added ? "body " + **added : "waiting";
}

TEST(ChunkStore, RefusedSetsAreDroppedAndTheirBytesGivenBack) {
  const conc::TimePoint now = conc::Clock::now();
  // Twelve bytes of parts beside the records of two sets of one part each.
  chunkStore store({.maxParts = 1024,
                    .maxBody = 8,
                    .maxPending = 12 + 2 * (chunkSetRecordCost + 1) + 2 * chunkPartEntryCost});
  EXPECT_EQ(shown(store.add("a", 0, 2, "12345", now)), "waiting");
  // Five bytes held plus four new ones make 9, over the body limit of 8, so the whole set goes and
  // not just the late part.
  EXPECT_EQ(shown(store.add("a", 1, 2, "6789", now)),
            "error Invalid runtime call: assembled body too large");
  EXPECT_EQ(store.pendingSets(), 0u);
  EXPECT_EQ(store.pendingBytes(), 0u);

  // A part sent again may shrink a set back under the limit.
  EXPECT_EQ(shown(store.add("b", 0, 2, "1234567", now)), "waiting");
  // The new part replaces the seven bytes held under index 0. The set then holds 2, and six more
  // reach exactly 8, which is still allowed.
  EXPECT_EQ(shown(store.add("b", 0, 2, "12", now)), "waiting");
  EXPECT_EQ(store.pendingBytes(), 2u);
  EXPECT_EQ(shown(store.add("b", 1, 2, "345678", now)), "body 12345678");

  // Many sets, each under the body limit, together over what may be pending.
  EXPECT_EQ(shown(store.add("c", 0, 2, "1234567", now)), "waiting");
  // The budget is 12 + 2 * 257 + 2 * 64 = 654. Set "c" counts 257 + 64 + 7 = 328 and the record of
  // "d" brings that to 585; its part needs 64 + 6 more, giving 655, one too many. The empty set
  // opened for "d" is removed again, which leaves one set pending.
  EXPECT_EQ(shown(store.add("d", 0, 2, "123456", now)),
            "error Invalid runtime call: too many chunked bodies pending");
  EXPECT_EQ(store.pendingSets(), 1u);
  EXPECT_EQ(store.pendingBytes(), 7u);
}

// Empty parts add no body bytes, so this shows that ids, records and entries alone are enough to
// reach a limit. The first case is stopped by the number of sets, the second by the budget.
TEST(ChunkStore, EmptyPartsUnderManyIdsAreRefusedPastTheCapAndWhatIsHeldStays) {
  const conc::TimePoint now = conc::Clock::now();
  const std::size_t longID = 64;
  const struct {
    const char* name;
    chunkLimits limits;
    int parts;
  } cases[] = {
      {"the number of sets", {}, 100000},
      {"the budget",
       {.maxPending = 1000 * (chunkSetRecordCost + longID), .maxSets = 100000},
       10000},
  };
  for (const auto& c : cases) {
    chunkStore store(c.limits);
    ASSERT_EQ(shown(store.add("kept", 0, 2, "ab", now)), "waiting");
    std::size_t taken = 0;
    std::size_t refused = 0;
    for (int i = 0; i < c.parts; ++i) {
      std::string id = std::to_string(i);
      // Pads in front to 64 characters; the number at the end keeps the ids distinct.
      id.insert(0, longID - id.size(), 'i');
      Result<std::optional<std::string>> added = store.add(id, 0, 2, "", now);
      if (added) {
        ++taken;
      } else {
        EXPECT_EQ(added.error().Text(), "Invalid runtime call: too many chunked bodies pending");
        ++refused;
      }
    }
    // With the default 256 sets, "kept" leaves room for 255 others. In the budget case "kept"
    // counts 326 and each other set 256 + 64 + 64 = 384, so 832 of them fit into 320000 and 9168
    // of 10000 are refused.
    EXPECT_GT(refused, static_cast<std::size_t>(c.parts) * 9 / 10) << c.name;
    EXPECT_EQ(store.pendingSets(), taken + 1) << c.name;
    EXPECT_LE(store.pendingSets(), c.limits.maxSets) << c.name;
    EXPECT_LE(store.pendingCost(), c.limits.maxPending) << c.name;
    // The short id of "kept" doesn't break this lower bound, because its entry and two bytes bring
    // it to 326, above the 320 assumed for each set.
    EXPECT_GE(store.pendingCost(), (taken + 1) * (chunkSetRecordCost + longID))
        << c.name << ": every set counts its id and record";
    EXPECT_EQ(store.pendingBytes(), 2u) << c.name << ": the set held before keeps its part";
  }
  // Past the number of sets, a set held before still completes.
  chunkStore store({.maxSets = 2});
  ASSERT_EQ(shown(store.add("kept", 0, 2, "ab", now)), "waiting");
  ASSERT_EQ(shown(store.add("other", 0, 2, "", now)), "waiting");
  EXPECT_EQ(shown(store.add("third", 0, 2, "", now)),
            "error Invalid runtime call: too many chunked bodies pending");
  // An existing set is looked up before the number of sets is checked, so a full store still
  // accepts its missing part.
  EXPECT_EQ(shown(store.add("kept", 1, 2, "cd", now)), "body abcd");
}

TEST(ChunkStore, OnlySetsOlderThanTheAgeExpireAndTheirIdStartsAfresh) {
  const conc::TimePoint start = conc::Clock::now();
  chunkStore store;
  ASSERT_EQ(shown(store.add("old", 0, 2, "a", start)), "waiting");
  ASSERT_EQ(shown(store.add("young", 0, 2, "b", start + seconds(20))), "waiting");
  // At 30 seconds "old" is exactly as old as the limit, and a set must be older than that to go.
  // One second later it is dropped, while "young" is only 11 seconds old.
  store.expire(start + seconds(30), seconds(30));
  EXPECT_EQ(store.pendingSets(), 2u);
  store.expire(start + seconds(31), seconds(30));
  EXPECT_EQ(store.pendingSets(), 1u);
  EXPECT_EQ(store.pendingBytes(), 1u);
  // The old set's second part begins a new set, which its first part no longer completes.
  EXPECT_EQ(shown(store.add("old", 1, 2, "c", start + seconds(32))), "waiting");
  EXPECT_EQ(shown(store.add("young", 1, 2, "d", start + seconds(32))), "body bd");
}

TEST(ChunkStore, PartsOfOneSetFromManyTasksCompleteItExactlyOnce) {
  chunkStore store;
  constexpr int parts = 64;
  std::vector<std::string> bodies(parts);
  {
    // The threads are joined when this block ends, so the results are read after all senders have
    // finished. Each sender writes its own element of bodies, which needs no lock.
    std::vector<std::jthread> senders;
    for (int i = 0; i < parts; ++i) {
      senders.emplace_back([&, i] {
        Result<std::optional<std::string>> added = store.add(
            "set", i, parts, std::string(1, static_cast<char>('A' + i % 26)), conc::Clock::now());
        if (added && *added) bodies[i] = **added;
      });
    }
  }
  // The expected body follows the index order, whatever order the parts arrived in.
  std::string joined;
  for (int i = 0; i < parts; ++i) joined += static_cast<char>('A' + i % 26);
  int completions = 0;
  for (const std::string& body : bodies) {
    if (body.empty()) continue;
    ++completions;
    EXPECT_EQ(body, joined);
  }
  // Each index is sent once, so the set fills up with the last part to be stored, and that sender
  // alone receives the body.
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(store.pendingSets(), 0u);
  EXPECT_EQ(store.pendingBytes(), 0u);
}

}  // namespace
}  // namespace fenro::application
