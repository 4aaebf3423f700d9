#include "framework/pkg/conc/task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "framework/internal/testsupport/eventually.hpp"
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::conc {
namespace {

using namespace std::chrono_literals;

using internal::testsupport::eventually;

// The fatal banner goes to standard output; death tests read standard error.
void sendStdoutToStderr() {
  std::fflush(stdout);
#ifdef _WIN32
  _dup2(_fileno(stderr), _fileno(stdout));
#else
  dup2(STDERR_FILENO, STDOUT_FILENO);
#endif
}

class TaskTest : public ::testing::Test {
 protected:
  void TearDown() override {
    panics::SetReporter({});
    detail::setTaskIdleTimeout(5s);
  }
};

TEST_F(TaskTest, SpawnNeverWaitsForBlockedTasks) {
  constexpr int kBlocked = 200;
  Cell<void> gate;
  WaitGroup started;
  WaitGroup finished;
  started.Add(kBlocked);
  finished.Add(kBlocked);
  // Spawned from a thread of its own, so that a Spawn that waits fails the test instead of
  // hanging it.
  Cell<void> spawned;
  std::thread spawner([=] {
    for (int i = 0; i < kBlocked; ++i) {
      Spawn([=] {
        started.Done();
        gate.Wait();
        finished.Done();
      });
    }
    spawned.Set();
  });
  EXPECT_TRUE(spawned.WaitFor(60s)) << "Spawn waited for a running task";
  // All of them run at once: none waits for another to end.
  EXPECT_TRUE(started.WaitFor(60s));
  EXPECT_GE(detail::taskPoolStats().threads, kBlocked);
  gate.Set();
  spawner.join();
  EXPECT_TRUE(finished.WaitFor(60s));
}

TEST_F(TaskTest, IdleThreadsAreReusedAndEndAfterTheIdleTimeout) {
  detail::setTaskIdleTimeout(100ms);
  Cell<void> gate;
  WaitGroup started;
  started.Add(20);
  for (int i = 0; i < 20; ++i) {
    Spawn([=] {
      started.Done();
      gate.Wait();
    });
  }
  ASSERT_TRUE(started.WaitFor(10s));
  gate.Set();
  ASSERT_TRUE(eventually([] { return detail::taskPoolStats().idle >= 1; }));

  // While a thread is idle, new work goes to it instead of to a new thread.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(eventually([] { return detail::taskPoolStats().idle >= 1; }));
    int threads = detail::taskPoolStats().threads;
    Cell<void> ran;
    Spawn([ran] { ran.Set(); });
    ASSERT_TRUE(ran.WaitFor(10s));
    EXPECT_LE(detail::taskPoolStats().threads, threads);
  }
  EXPECT_TRUE(eventually([] { return detail::taskPoolStats().threads == 0; }))
      << detail::taskPoolStats().threads << " threads left";
}

TEST_F(TaskTest, PanicInATaskReachesThePanicHandler) {
  Cell<std::string> reported;
  panics::SetReporter({.panicHandler = [reported](const panics::PanicDetails& details) {
    reported.Set(details.Error.Text());
  }});
  Spawn([] { panics::Panic("task went wrong"); });
  const std::string* text = reported.WaitFor(10s);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text, "task went wrong");

  // The thread that reported it goes on serving tasks.
  Cell<void> next;
  Spawn([next] { next.Set(); });
  EXPECT_TRUE(next.WaitFor(10s));
}

using TaskDeathTest = TaskTest;

TEST_F(TaskDeathTest, PanicWithoutAHandlerEndsTheProcessWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        sendStdoutToStderr();
        Spawn([] { throw std::runtime_error("task exploded"); });
        // The panic ends the process during this; living through it fails the test.
        std::this_thread::sleep_for(20s);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "panic error: task exploded");
}

}  // namespace
}  // namespace fenro::conc
