/*
 * Raises real SIGINT and SIGTERM in the test process and follows them through the installed
 * handler to a SignalHandler's watcher. The hook and the subscribed queues stay for the life of
 * the process, so each case has its own Observed and waits for its own clean-up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "framework/internal/signal/signal.hpp"
#include "framework/internal/signal/test_support.hpp"

namespace fenro::internal::signal {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(SignalPosixTest, RaisedSignalIsHandledOnceAndTheProcessSurvivesMore) {
  struct Case {
    int number;
    std::string name;
  };
  for (const Case& c : {Case{SIGINT, "interrupt"}, Case{SIGTERM, "terminated"}}) {
    SCOPED_TRACE(c.name);
    Observed seen;
    SignalHandler handler = seen.handler();
    handler.Start();
    ASSERT_EQ(std::raise(c.number), 0);
    // The signal passes through the pipe's reader thread and the watcher task, so the clean-up may
    // come well after raise returns.
    ASSERT_TRUE(seen.cleaned.WaitFor(10s));
    // Without the handler these would end the test process.
    ASSERT_EQ(std::raise(SIGINT), 0);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    // Room for a wrong second clean-up to show itself.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(*seen.cleanups, 1);
    // Must hold before the first line is read by index below.
    ASSERT_EQ(seen.lines().size(), 1u);
    EXPECT_THAT(seen.lines()[0], HasSubstr("Received signal: " + c.name + ". Quitting..."));
  }
}

TEST(SignalPosixTest, MaxSignalZeroTakesTheSignalAndDoesNothing) {
  Observed seen;
  SignalHandler handler = seen.handler();
  handler.MaxSignal = 0;
  handler.Start();
  // The queue is subscribed and the hook installed even with zero, so this does not end the
  // process.
  ASSERT_EQ(std::raise(SIGINT), 0);
  EXPECT_FALSE(seen.cleaned.WaitFor(100ms));
  EXPECT_THAT(seen.lines(), ElementsAre());
}

}  // namespace
}  // namespace fenro::internal::signal
