#include "framework/pkg/services/notifications/activation_slot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/conc/sync.hpp"

namespace fenro::services::notifications {
namespace {

using internal::testsupport::eventually;

// What happened, in order, from any thread.
struct journal {
  std::mutex mu;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard guard(mu);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> get() {
    std::lock_guard guard(mu);
    return lines;
  }
};

activationCallback noting(journal& j, std::string who) {
  return [&j, who](const std::string&, const std::string& args, const userInputs&) {
    j.add(who + " " + args);
  };
}

TEST(ActivationSlot, OnlyTheAttachedHandlerIsCalledAndADetachedOneNeverAgain) {
  activationSlot slot;
  journal j;
  EXPECT_FALSE(slot.call("app", "0", {})) << "nothing attached: refused";
  const std::uint64_t first = slot.attach(noting(j, "first"));
  EXPECT_TRUE(slot.call("app", "1", {}));
  const std::uint64_t second = slot.attach(noting(j, "second"));
  EXPECT_TRUE(slot.call("app", "2", {}));
  // The first one's owner going does not take the second one's handler with it.
  slot.detach(first);
  EXPECT_TRUE(slot.call("app", "3", {}));
  slot.detach(second);
  EXPECT_FALSE(slot.call("app", "4", {}));
  EXPECT_EQ(j.get(), (std::vector<std::string>{"first 1", "second 2", "second 3"}));
}

TEST(ActivationSlot, DetachWaitsForTheCallUnderWay) {
  activationSlot slot;
  journal j;
  conc::Cell<void> entered;
  conc::Cell<void> release;
  std::atomic<bool> first{true};
  // Only the first call is held; those that probe the slot below return at once.
  const std::uint64_t token =
      slot.attach([&](const std::string&, const std::string&, const userInputs&) {
        if (!first.exchange(false)) return;
        entered.Set();
        release.Wait();
        j.add("handler ends");
      });
  std::thread delivering([&] { EXPECT_TRUE(slot.call("app", "", {})); });
  entered.Wait();
  std::thread detaching([&] {
    slot.detach(token);
    j.add("detached");
  });
  // The slot is empty as soon as the detach has begun; the call under way still runs.
  EXPECT_TRUE(eventually([&] { return !slot.call("app", "", {}); }));
  release.Set();
  delivering.join();
  detaching.join();
  EXPECT_EQ(j.get(), (std::vector<std::string>{"handler ends", "detached"}));
}

// As a toast's callback does when the click quits the application, whose shut-down detaches it.
TEST(ActivationSlot, AHandlerMayDetachItself) {
  activationSlot slot;
  std::uint64_t token = 0;
  int calls = 0;
  token = slot.attach([&](const std::string&, const std::string&, const userInputs&) {
    ++calls;
    slot.detach(token);
  });
  EXPECT_TRUE(slot.call("app", "", {}));
  EXPECT_FALSE(slot.call("app", "", {}));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace fenro::services::notifications
