#include "framework/pkg/application/core/function_store.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace fenro::application {
namespace {

// One step on a store: add (expecting the id it gets), take an id (held or not), or take all
// (expecting the ids, ascending).
struct storeStep {
  enum kind { add, take, takeMissing, takeAll } what;
  std::vector<std::uint64_t> ids;
};

TEST(FunctionStore, IdsAreTheSmallestFreeAndReusedOnceTakenOut) {
  using enum storeStep::kind;
  struct testCase {
    std::string name;
    std::vector<storeStep> steps;
  };
  const std::vector<testCase> cases = {
      {"a fresh store counts up from 0", {{add, {0}}, {add, {1}}, {add, {2}}}},
      {"taken ids come back smallest first, then the count goes on",
       {{add, {0}},
        {add, {1}},
        {add, {2}},
        {add, {3}},
        {add, {4}},
        {take, {3}},
        {take, {1}},
        {add, {1}},
        {add, {3}},
        {add, {5}}}},
      {"taking the top id gives back the free ids just below it",
       {{add, {0}},
        {add, {1}},
        {add, {2}},
        {add, {3}},
        {add, {4}},
        {take, {2}},
        {take, {3}},
        {take, {4}},
        {add, {2}},
        {add, {3}},
        {add, {4}},
        {add, {5}}}},
      {"a gap below a held id stays free after the top goes",
       {{add, {0}},
        {add, {1}},
        {add, {2}},
        {add, {3}},
        {take, {1}},
        {take, {3}},
        {add, {1}},
        {add, {3}}}},
      {"an id is held once", {{add, {0}}, {take, {0}}, {takeMissing, {0}}, {takeMissing, {7}}}},
      {"emptied one by one, it starts at 0 again",
       {{add, {0}},
        {add, {1}},
        {add, {2}},
        {take, {1}},
        {take, {0}},
        {take, {2}},
        {add, {0}},
        {add, {1}}}},
      {"taking all gives ascending ids and starts at 0 again",
       {{add, {0}},
        {add, {1}},
        {add, {2}},
        {add, {3}},
        {take, {1}},
        {add, {1}},
        {takeAll, {0, 1, 2, 3}},
        {add, {0}},
        {takeAll, {0}},
        {takeAll, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    functionStore store;
    std::set<std::uint64_t> held;
    // Each closure names the id it was stored under, so a mixed-up entry shows.
    std::vector<std::uint64_t> ran;
    for (const auto& step : c.steps) {
      switch (step.what) {
        case add: {
          const std::uint64_t want = step.ids.at(0);
          EXPECT_EQ(store.add({[&ran, want] { ran.push_back(want); }, {}}), want);
          held.insert(want);
          break;
        }
        case take: {
          ran.clear();
          auto e = store.take(step.ids.at(0));
          ASSERT_TRUE(e) << "id " << step.ids.at(0);
          e->run();
          EXPECT_EQ(ran, step.ids);
          held.erase(step.ids.at(0));
          break;
        }
        case takeMissing:
          EXPECT_FALSE(store.take(step.ids.at(0))) << "id " << step.ids.at(0);
          break;
        case takeAll: {
          ran.clear();
          for (auto& [id, e] : store.takeAll()) e.run();
          EXPECT_EQ(ran, step.ids);
          held.clear();
          break;
        }
      }
      EXPECT_EQ(store.size(), held.size());
    }
  }
}

// The id every add gets matches the smallest id a plain scan finds free, whatever the order of
// adds and takes.
TEST(FunctionStore, MatchesAScanForTheSmallestFreeId) {
  functionStore store;
  std::set<std::uint64_t> held;
  std::mt19937 random(20261216);
  for (int i = 0; i < 4000; ++i) {
    // Biased to grow, with runs of takes, so gaps open and close at every height.
    if (held.empty() || random() % 5 < 3) {
      std::uint64_t smallest = 0;
      while (held.contains(smallest)) ++smallest;
      ASSERT_EQ(store.add({[] {}, {}}), smallest) << "step " << i;
      held.insert(smallest);
    } else {
      auto it = held.begin();
      std::advance(it, random() % held.size());
      ASSERT_TRUE(store.take(*it)) << "step " << i;
      held.erase(it);
    }
    ASSERT_EQ(store.size(), held.size());
  }
}

}  // namespace
}  // namespace fenro::application
