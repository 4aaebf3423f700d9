/*
 * Drives SignalHandler by calling deliver directly, so no operating-system signal is needed,
 * though Start still installs the platform hook. Observed supplies a handler that logs to memory,
 * counts its clean-ups and sets a cell. The tests wait on that cell before they read the log,
 * which works because the watcher logs before it cleans up.
 */
#include "framework/internal/signal/signal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "framework/internal/signal/test_support.hpp"
#include "framework/internal/signal/watch.hpp"

namespace fenro::internal::signal {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(SignalHandlerTest, DefaultsNameTheSignal) {
  // Never started, so this handler subscribes no queue and only its fields are read.
  SignalHandler handler([] {});
  EXPECT_EQ(handler.MaxSignal, 3);
  EXPECT_EQ(handler.LogLevel, logging::Level::Info);
  EXPECT_EQ(handler.ExitMessage(Signal::Interrupt), "Received signal: interrupt. Quitting...\n");
  EXPECT_EQ(handler.ExitMessage(Signal::Terminate), "Received signal: terminated. Quitting...\n");
}

TEST(SignalHandlerTest, FirstSignalIsLoggedAndCleansUpOnceLaterOnesAreIgnored) {
  Observed seen;
  SignalHandler handler = seen.handler();
  handler.Start();
  deliver(Signal::Terminate);
  ASSERT_TRUE(seen.cleaned.WaitFor(10s));
  // With the default capacity of 3 and the watcher finished, three of these stay in the queue and
  // two are dropped; deliver has to return either way.
  for (int i = 0; i < 5; ++i) deliver(Signal::Interrupt);  // more than the queue holds
  // Room for a wrong second clean-up to show itself.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(*seen.cleanups, 1);
  ASSERT_EQ(seen.lines().size(), 1u);
  EXPECT_THAT(seen.lines()[0], HasSubstr("level=INFO"));
  // A raw string: the text handler writes the message's newline as a backslash and an n, which
  // keeps the record on one line.
  EXPECT_THAT(seen.lines()[0], HasSubstr(R"(msg="Received signal: terminated. Quitting...\n")"));
}

TEST(SignalHandlerTest, ExitMessageAndLevelAreTheCallersChoice) {
  Observed seen;
  SignalHandler handler = seen.handler();
  // Both fields are set before Start, which copies them into the task.
  handler.ExitMessage = [](Signal s) { return fmt::format("Quitting application on {}", s); };
  handler.LogLevel = logging::Level::Warn;
  handler.Start();
  deliver(Signal::Interrupt);
  ASSERT_TRUE(seen.cleaned.WaitFor(10s));
  ASSERT_EQ(seen.lines().size(), 1u);
  EXPECT_THAT(seen.lines()[0], HasSubstr("level=WARN"));
  EXPECT_THAT(seen.lines()[0], HasSubstr(R"(msg="Quitting application on interrupt")"));
}

TEST(SignalHandlerTest, NoWatcherBelowOneSignal) {
  // The -1 shows that a negative value acts like zero instead of turning into a huge capacity.
  for (std::int64_t max : {0, -1}) {
    Observed seen;
    SignalHandler handler = seen.handler();
    handler.MaxSignal = max;
    handler.Start();
    deliver(Signal::Interrupt);
    // Here the wait is expected to run out.
    EXPECT_FALSE(seen.cleaned.WaitFor(100ms));
    EXPECT_THAT(seen.lines(), ElementsAre());
  }
}

}  // namespace
}  // namespace fenro::internal::signal
