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

// Callers come and go: each thread waits with a means of its own, which must serve every signal
// of the thread, the first included, and go with the thread. A signal that the waiting thread sets
// itself (the main thread running a closure at once) releases its wait at once.
TEST(ReplySignal, ThreadsThatWaitAndEndAreEachReleased) {
  constexpr int kThreads = 200;
  conc::Queue<replySignal*> toSetter{1};
  std::thread setter([&] {
    while (std::optional<replySignal*> signal = toSetter.Receive()) (*signal)->Set();
  });
  int released = 0;
  for (int thread = 0; thread < kThreads; ++thread) {
    std::thread caller([&] {
      {
        replySignal own;
        own.Set();
        own.Wait();
      }
      for (int round = 0; round < 3; ++round) {
        replySignal done;
        toSetter.Send(&done);
        done.Wait();
      }
      ++released;
    });
    caller.join();
  }
  toSetter.Close();
  setter.join();
  EXPECT_EQ(released, kThreads);
}

}  // namespace
}  // namespace fenro::application
