/*
 * Checks the way of a panic from Protect to the handler or to the end of the process, the fatal
 * banner, and the shape of stack traces. Cases that end the process are death tests: the code runs
 * in a child whose exit status and standard error are matched. The helpers at global scope supply
 * function names the traces can be compared with. The reporter is shared by the whole process, so
 * the fixture clears it after each test.
 */
#include "framework/pkg/panics/panics.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Outside any anonymous namespace so that the host's dynamic symbol table names them in traces.
__attribute__((noinline)) void panicsTestRaise(const char* text) {
  fenro::panics::Panic(text);
}
// Each level must stay a frame of its own: an optimised build would turn the recursion into a loop.
__attribute__((noinline, optimize("no-optimize-sibling-calls"))) int panicsTestRecurse(
    int depth, std::string* trace, int drop) {
  if (depth == 0) {
    *trace = fenro::panics::getStackTrace(0, drop);
    return 0;
  }
  return panicsTestRecurse(depth - 1, trace, drop) + 1;
}

namespace fenro::panics {
namespace {

class PanicsTest : public ::testing::Test {
 protected:
  void TearDown() override { SetReporter({}); }
};

// Counts the separator that formatFrames writes once per frame.
std::size_t frameCount(const std::string& trace) {
  std::size_t count = 0;
  for (std::size_t at = trace.find("\n\tat "); at != std::string::npos;
       at = trace.find("\n\tat ", at + 1)) {
    ++count;
  }
  return count;
}

// Death tests read the standard error stream: what goes to standard output is lost here.
void silenceStdout() {
  std::fflush(stdout);
#ifdef _WIN32
  ASSERT_NE(std::freopen("NUL", "w", stdout), nullptr);
#else
  ASSERT_NE(std::freopen("/dev/null", "w", stdout), nullptr);
#endif
}

// The rows are spelled out in full, so a changed width or star count in FatalError::Text shows up
// as a mismatch.
const std::string kBannerTop =
    "\n\n******************************** FATAL *********************************\n"
    "*      There has been a catastrophic failure in your application.      *\n";
const std::string kDetailsLine =
    "**************************** Error Details *****************************\n";
const std::string kBottomLine = std::string(72, '*') + "\n";

TEST_F(PanicsTest, FatalBannerFramesTheErrorText) {
  Error cause("disk full\n");
  EXPECT_EQ(MakeFatalError(cause, false).Text(),
            kBannerTop + kDetailsLine + "disk full\n" + kBottomLine);

  SetIssueTrackerAddress("https://tracker.test/new");
  std::string internal = MakeFatalError(cause, true).Text();
  EXPECT_EQ(internal,
            kBannerTop +
                "* Please report this error at https://tracker.test/new                 *\n" +
                kDetailsLine + "disk full\n" + kBottomLine);

  auto fatal = MakeFatalError(cause, true);
  const auto* detail = errs::As<FatalError>(fatal);
  ASSERT_NE(detail, nullptr);
  EXPECT_TRUE(detail->Internal());
  // The wrapped error stays reachable through the banner, so callers can still test for the
  // original cause.
  EXPECT_TRUE(errs::Is(fatal, cause));
}

TEST_F(PanicsTest, StackTraceNamesCallersInnermostFirstAndCapsTheFrames) {
  std::string shallow;
  // With skip 0 the trace starts in the function that asked for it, here the recursion itself.
  panicsTestRecurse(0, &shallow, 0);
  EXPECT_THAT(shallow, StartsWith("panicsTestRecurse"));
  EXPECT_THAT(shallow, HasSubstr("\n\tat "));

  std::string deep;
  // Depth 60 makes 61 frames of the recursion alone, well over the cap of 32.
  panicsTestRecurse(60, &deep, 0);
  EXPECT_EQ(frameCount(deep), static_cast<std::size_t>(kMaxShortFrames));

  std::string dropped;
  panicsTestRecurse(3, &dropped, 2);
  std::string kept;
  panicsTestRecurse(3, &kept, 0);
  // Both calls start from this function at the same depth, so their stacks are equally long and
  // differ just by the two dropped outer frames. The drop follows the cap, so this would hold for
  // capped traces too.
  EXPECT_EQ(frameCount(dropped) + 2, frameCount(kept));
}

TEST_F(PanicsTest, PanicHandlerGetsTheDetailsOfWhereThePanicWasRaised) {
  std::vector<PanicDetails> seen;
  // handleError stays empty; with the panic handler set, no fatal error is made and Protect
  // returns normally.
  SetReporter({.panicHandler = [&](const PanicDetails& d) { seen.push_back(d); }});
  auto before = std::chrono::system_clock::now();

  // Three outcomes: a panic, an ordinary exception, and work that ends without either. The third
  // must not reach the handler, hence two entries below.
  Protect([] { panicsTestRaise("boom"); });
  Protect([] { throw std::runtime_error("index out of range"); });
  Protect([] {});

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Error.Text(), "boom");
  EXPECT_THAT(seen[0].StackTrace, StartsWith("panicsTestRaise"));
  EXPECT_LE(frameCount(seen[0].StackTrace), static_cast<std::size_t>(kMaxShortFrames));
  EXPECT_THAT(seen[0].FullStackTrace, StartsWith("panicsTestRaise"));
  EXPECT_GE(seen[0].Time, before);
  EXPECT_EQ(seen[1].Error.Text(), "index out of range");
  // An ordinary exception carries no trace, so this one was taken where it was caught and its
  // first frame is not pinned down.
  EXPECT_FALSE(seen[1].StackTrace.empty());
}

TEST_F(PanicsTest, HandlePanicWithoutAPanicDoesNothing) {
  bool called = false;
  SetReporter({.panicHandler = [&](const PanicDetails&) { called = true; }});
  handlePanic(nullptr);
  EXPECT_FALSE(called);
}

using PanicsDeathTest = PanicsTest;

// No handler is installed, so the panic becomes a fatal error. The pattern expects the raising
// function directly after the error text, which also checks that Panic leaves its own frame out.
TEST_F(PanicsDeathTest, UnhandledPanicEndsTheProcessWithTheBannerAndTrace) {
  EXPECT_EXIT(
      {
        silenceStdout();
        Protect([] { panicsTestRaise("boom"); });
      },
      ::testing::ExitedWithCode(1), "Error Details \\*+\npanic error: boom\npanicsTestRaise");
}

// Needs the default tracker address, which FatalBannerFramesTheErrorText replaces and the fixture
// does not restore. It holds because googletest runs suites whose names end in DeathTest before
// the others.
TEST_F(PanicsDeathTest, FatalBeforeAnyApplicationPrintsTheReportLine) {
  EXPECT_EXIT(
      {
        silenceStdout();
        Fatal("cannot bind {}", "CreateWindowExW");
      },
      ::testing::ExitedWithCode(1),
      "Please report this error at https://fenro.koravel.example/issues");
}

// The handler takes the place of the banner output, yet the status is still 1. It receives the
// FatalError wrapper, and Unwrap gives the plain cause without the banner; internal=0 comes from
// handleFatalError.
TEST_F(PanicsDeathTest, FatalErrorReachesTheErrorHandlerAndStillExits) {
  EXPECT_EXIT(
      {
        SetReporter({.handleError = [](const Error& err) {
          const auto* fatal = errs::As<FatalError>(err);
          std::fprintf(stderr, "handler: internal=%d cause=%s\n", fatal && fatal->Internal(),
                       fatal ? fatal->Unwrap().Text().c_str() : "none");
        }});
        handleFatalError(Error("settings unreadable"));
      },
      ::testing::ExitedWithCode(1), "handler: internal=0 cause=settings unreadable");
}

}  // namespace
}  // namespace fenro::panics
