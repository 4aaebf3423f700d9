#include "framework/pkg/application/host/reply_signal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "framework/pkg/conc/queue.hpp"
#include "framework/pkg/conc/sync.hpp"

namespace fenro::application {
namespace {

// A waiter lets its signal go as soon as it is released, as a caller of the main thread does. A
// lost wake-up leaves the waiter stuck, and a setter that touched the signal after the release
// would write into the next round's (AddressSanitizer: stack use after scope).
TEST(ReplySignal, EveryWaiterIsReleasedAndMayLetItsSignalGoAtOnce) {
  constexpr int kRounds = 20000;
  struct handOver {
    conc::Queue<replySignal*> toSetter{1};
    conc::Cell<void> finished;
  };
  auto shared = std::make_shared<handOver>();
  std::thread setter([shared] {
    while (std::optional<replySignal*> signal = shared->toSetter.Receive()) (*signal)->Set();
  });
  std::thread waiter([shared] {
    for (int round = 0; round < kRounds; ++round) {
      // Set sometimes comes before the wait and sometimes during it.
      replySignal done;
      shared->toSetter.Send(&done);
      done.Wait();
    }
    shared->finished.Set();
  });
  const bool finished = shared->finished.WaitFor(std::chrono::seconds(60));
  shared->toSetter.Close();
  setter.join();
  if (!finished) {
    // Stuck in a wait for ever: it holds its own share of what it uses.
    waiter.detach();
    FAIL() << "a waiter was never released";
  }
  waiter.join();
}

}  // namespace
}  // namespace fenro::application
