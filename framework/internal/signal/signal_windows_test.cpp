#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "framework/internal/signal/signal.hpp"
#include "framework/internal/signal/test_support.hpp"
#include "framework/internal/signal/watch.hpp"

namespace fenro::internal::signal {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Ctrl+C for the whole console. A process whose console cannot take generated events (Wine
// without a console of its own) gets one first.
bool generateCtrlC() {
  if (::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return true;
  ::FreeConsole();
  return ::AllocConsole() && ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
}

TEST(SignalWindowsTest, CtrlCIsHandledOnceAndTheProcessSurvivesMore) {
  Observed seen;
  SignalHandler handler = seen.handler();
  handler.Start();
  bool generated = generateCtrlC();
  if (!generated) {
    std::printf("note: GenerateConsoleCtrlEvent failed (error %lu); calling the handler directly\n",
                ::GetLastError());
    ASSERT_TRUE(handleConsoleEvent(CTRL_C_EVENT));
  }
  RecordProperty("route", generated ? "GenerateConsoleCtrlEvent" : "handler called directly");
  ASSERT_TRUE(seen.cleaned.WaitFor(10s));
  // Had the handler declined it, the default handling would end the process here.
  if (generated) {
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  } else {
    ASSERT_TRUE(handleConsoleEvent(CTRL_C_EVENT));
  }
  // Room for a wrong second clean-up, or the default handling's exit, to show itself.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(*seen.cleanups, 1);
  ASSERT_EQ(seen.lines().size(), 1u);
  EXPECT_THAT(seen.lines()[0], HasSubstr("Received signal: interrupt. Quitting..."));
}

TEST(SignalWindowsTest, OtherConsoleEventsAreTerminate) {
  for (DWORD event : {CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    SCOPED_TRACE(event);
    Observed seen;
    SignalHandler handler = seen.handler();
    handler.Start();
    ASSERT_TRUE(handleConsoleEvent(event));
    ASSERT_TRUE(seen.cleaned.WaitFor(10s));
    ASSERT_EQ(seen.lines().size(), 1u);
    EXPECT_THAT(seen.lines()[0], HasSubstr("Received signal: terminated. Quitting..."));
  }
  EXPECT_FALSE(handleConsoleEvent(42)) << "unknown events go on to the next handler";
}

}  // namespace
}  // namespace fenro::internal::signal
