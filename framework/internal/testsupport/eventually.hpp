#pragma once

#include <chrono>
#include <thread>
#include <utility>

namespace fenro::internal::testsupport {

// Waits in a test for a condition instead of for a fixed time: polls `condition` every
// millisecond and answers false once `limit` has passed without it holding. The bound is generous,
// since it only costs time when a test is about to fail anyway.
//
//   ASSERT_TRUE(eventually([&] { return seen.size() == 2; }));
template <class Condition>
[[nodiscard]] bool eventually(Condition&& condition,
                              std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::forward<Condition>(condition)()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace fenro::internal::testsupport
