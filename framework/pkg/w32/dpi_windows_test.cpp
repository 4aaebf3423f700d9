/*
 * Checks the DPI functions in two ways: against the running system, and against fake procedures
 * that can be missing or refuse. The tests up front read the real awareness, monitors, metrics and
 * a real window, so their outcome depends on the machine and on the awareness the manifest gave
 * the process. The later ones hand makeProcessDpiAware a set of procedures built by fakeDpiSystem,
 * which reports an unaware process, and compare the recorded calls, in order, with the expected
 * fall-back.
 */
#include "framework/pkg/w32/dpi_windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::w32 {
namespace {

TEST(Dpi, TheSystemHasEveryMethodAndTheProcessIsAware) {
  // Windows 10 (and the prefix's Wine) have all of them.
  EXPECT_TRUE(HasGetDpiForWindowFunc());
  EXPECT_TRUE(HasGetDPIForMonitorFunc());
  EXPECT_TRUE(HasGetProcessDpiAwarenessFunc());
  EXPECT_TRUE(HasGetSystemMetricsForDpiFunc());
  EXPECT_TRUE(HasGetThreadDpiAwarenessContextFunc());
  EXPECT_TRUE(HasAreDpiAwarenessContextsEqualFunc());
  EXPECT_TRUE(HasSetProcessDPIAwareFunc());
  EXPECT_TRUE(HasSetProcessDpiAwarenessContextFunc());
  EXPECT_TRUE(HasSetProcessDpiAwarenessFunc());

  // The test program's manifest already makes it aware: the set-up finds that and stops there.
  EXPECT_FALSE(w32::AreDpiAwarenessContextsEqual(w32::GetThreadDpiAwarenessContext(),
                                                 DPI_AWARENESS_CONTEXT_UNAWARE));
  // Awareness belongs to the whole process, so the tests that use the real system share whatever
  // state it has here.
  auto made = w32::MakeProcessDpiAware();
  EXPECT_TRUE(made) << made.error().Text();
  auto awareness = w32::GetProcessDpiAwareness();
  ASSERT_TRUE(awareness) << awareness.error().Text();
  EXPECT_NE(*awareness, PROCESS_DPI_UNAWARE);
}

TEST(Dpi, ARefusedAwarenessChangeCarriesTheSystemCode) {
  // The awareness is fixed once set (by the manifest): asking again is refused. Windows answers
  // access denied, Wine invalid parameter.
  auto refused = w32::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  ASSERT_FALSE(refused);
  // Only the start of the text is matched, since what follows depends on which of the two codes
  // the system gave.
  EXPECT_THAT(refused.error().Text(),
              ::testing::StartsWith("SetProcessDpiAwarenessContext failed 0: "));
  const SystemError* code = AsSystemError(refused.error());
  ASSERT_NE(code, nullptr);
  EXPECT_THAT(code->Code(), ::testing::AnyOf(static_cast<std::uint32_t>(ERROR_ACCESS_DENIED),
                                             static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER)));
}

TEST(Dpi, MonitorsAndWindowsReportTheirDpi) {
  HMONITOR primary = w32::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  ASSERT_NE(primary, nullptr);
  auto dpi = GetDPIForMonitor(primary, MDT_EFFECTIVE_DPI);
  ASSERT_TRUE(dpi) << dpi.error().Text();
  // 96 DPI is 100 % scaling, the lowest Windows uses for an effective DPI; that kind is also the
  // same on both axes.
  EXPECT_GE(dpi->first, 96u);
  EXPECT_EQ(dpi->first, dpi->second);
  EXPECT_GE(w32::GetDpiForWindow(GetDesktopWindow()), 96u);
  EXPECT_GT(w32::GetSystemMetricsForDpi(SM_CXSIZEFRAME, 96), 0);
}

// Wine keeps the frame sizes of a frameless window's resize border at one value for every DPI
// (and has no padded border), and adds the caption's border line after scaling; these it
// scales whole, as Windows does.
TEST(Dpi, SystemMetricsScaleWithTheDpiAskedFor) {
  for (int index : {SM_CXVSCROLL, SM_CYHSCROLL, SM_CXSMICON, SM_CYSMICON}) {
    SCOPED_TRACE(index);
    const int at96 = w32::systemMetricForDPI(index, 96);
    // Stops here on 0, because 0 scaled by any factor is still 0 and the comparisons below would
    // prove nothing.
    ASSERT_GT(at96, 0);
    // MulDiv rounds to the nearest whole number: a metric of 17 at 96 DPI has to be 26 at 144
    // (25.5 rounded up), not 25.
    EXPECT_EQ(w32::systemMetricForDPI(index, 144), MulDiv(at96, 144, 96));
    EXPECT_EQ(w32::systemMetricForDPI(index, 192), at96 * 2);
    // No DPI: the system's own value.
    EXPECT_EQ(w32::systemMetricForDPI(index, 0), w32::GetSystemMetrics(index));
  }
}

TEST(Dpi, EveryRoadToAWindowsDpiGivesTheSameAnswer) {
  // Created without WS_VISIBLE, so nothing appears on the screen while the test runs.
  auto window = w32::CreateWindowEx(0, "STATIC", "dpi", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                    GetApplicationHandle(), nullptr);
  ASSERT_TRUE(window) << window.error().Text();
  EXPECT_EQ(windowDPIRoadOfSystem(), windowDPIRoad::forWindow);
  const auto dpi = w32::GetWindowDPI(window->get());
  EXPECT_GE(dpi.first, 96u);
  EXPECT_EQ(dpi.second, dpi.first);
  // GetWindowDPI takes the newest road, which was just found to be forWindow, so the real
  // cross-check is in the other two.
  for (windowDPIRoad road :
       {windowDPIRoad::forWindow, windowDPIRoad::forMonitor, windowDPIRoad::screenDC}) {
    SCOPED_TRACE(static_cast<int>(road));
    EXPECT_EQ(windowDPI(window->get(), road), dpi);
  }
  // A window that is not there has no DPI of its own; its nearest monitor still has one.
  const HWND gone = window->get();
  // The raw handle had to be copied first: reset destroys the window and leaves the owner empty.
  window->reset();
  EXPECT_EQ(windowDPI(gone, windowDPIRoad::forWindow), (std::pair<UINT, UINT>{0, 0}));
}

}  // namespace
}  // namespace fenro::w32

namespace fenro::w32 {
namespace {

// A system whose process is unaware, with the methods it has recording their calls in order.
struct fakeDpiSystem {
  // Only the three setters record here; the queries leave no trace. Nothing clears the list, so
  // several runs on one fake add up.
  std::vector<std::string> calls;
  DWORD contextRefusal = 0;  // the last error of a refused SetProcessDpiAwarenessContext
  // Together with contextRefusal these defaults make each setter accept. The setters read them
  // when called, so a test may change them after procs() as well.
  HRESULT awarenessResult = S_OK;
  BOOL awareResult = TRUE;

  // A false flag leaves that std::function empty, which is how a missing procedure is told. The
  // setters capture `this`, so the fake must stay alive and in place as long as the returned set
  // is used.
  dpiAwarenessProcs procs(bool hasContext, bool hasAwareness, bool hasAware) {
    dpiAwarenessProcs p;
    p.getThreadDpiAwarenessContext = [] { return DPI_AWARENESS_CONTEXT_UNAWARE; };
    p.areDpiAwarenessContextsEqual = [](DPI_AWARENESS_CONTEXT a, DPI_AWARENESS_CONTEXT b) {
      return a == b ? TRUE : FALSE;
    };
    p.getProcessDpiAwareness = [](PROCESS_DPI_AWARENESS* out) {
      *out = PROCESS_DPI_UNAWARE;
      return S_OK;
    };
    if (hasContext) {
      p.setProcessDpiAwarenessContext = [this](DPI_AWARENESS_CONTEXT context) {
        // Another context gets its own word, so asking for the wrong level fails the comparison of
        // the calls instead of passing unseen.
        calls.push_back(context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 ? "context-v2"
                                                                              : "context-other");
        if (contextRefusal == 0) return TRUE;
        // Set as the last step before returning, because the failure is read from the thread's
        // last error right after the call.
        SetLastError(contextRefusal);
        return FALSE;
      };
    }
    if (hasAwareness) {
      p.setProcessDpiAwareness = [this](PROCESS_DPI_AWARENESS level) {
        calls.push_back(level == PROCESS_PER_MONITOR_DPI_AWARE ? "per-monitor" : "other");
        // This procedure tells its failure in the HRESULT itself, so the last error stays
        // untouched.
        return awarenessResult;
      };
    }
    if (hasAware) {
      p.setProcessDPIAware = [this] {
        calls.push_back("system");
        if (!awareResult) SetLastError(ERROR_ACCESS_DENIED);
        return awareResult;
      };
    }
    return p;
  }
};

TEST(Dpi, RefusedNewerMethodsFallBackToOlderOnes) {
  {
    SCOPED_TRACE("per-monitor v2 works");
    // Each block has a fresh fake, so its call list starts empty and holds that case alone.
    fakeDpiSystem system;
    EXPECT_TRUE(makeProcessDpiAware(system.procs(true, true, true)));
    // One entry although all three methods exist: the first success must end the search.
    EXPECT_EQ(system.calls, (std::vector<std::string>{"context-v2"}));
  }
  {
    SCOPED_TRACE("per-monitor v2 refused with 87, as Wine does");
    fakeDpiSystem system;
    system.contextRefusal = ERROR_INVALID_PARAMETER;
    EXPECT_TRUE(makeProcessDpiAware(system.procs(true, true, true)));
    EXPECT_EQ(system.calls, (std::vector<std::string>{"context-v2", "per-monitor"}));
  }
  {
    SCOPED_TRACE("only the system-wide method accepts");
    fakeDpiSystem system;
    system.contextRefusal = ERROR_INVALID_PARAMETER;
    system.awarenessResult = E_ACCESSDENIED;
    EXPECT_TRUE(makeProcessDpiAware(system.procs(true, true, true)));
    EXPECT_EQ(system.calls, (std::vector<std::string>{"context-v2", "per-monitor", "system"}));
  }
  {
    SCOPED_TRACE("all refuse: the newest method's error");
    fakeDpiSystem system;
    system.contextRefusal = ERROR_INVALID_PARAMETER;
    system.awarenessResult = E_ACCESSDENIED;
    system.awareResult = FALSE;
    Result<> made = makeProcessDpiAware(system.procs(true, true, true));
    ASSERT_FALSE(made);
    // The method tried last failed with ERROR_ACCESS_DENIED, so finding ERROR_INVALID_PARAMETER
    // here shows that the first error was kept and not overwritten by later ones.
    const SystemError* code = AsSystemError(made.error());
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->Code(), static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
    EXPECT_THAT(made.error().Text(),
                ::testing::StartsWith("SetProcessDpiAwarenessContext failed 0: "));
  }
  {
    SCOPED_TRACE("an older system with only the system-wide method");
    fakeDpiSystem system;
    // Calling an empty std::function throws, so this also shows that the two missing setters are
    // skipped, not tried.
    EXPECT_TRUE(makeProcessDpiAware(system.procs(false, false, true)));
    EXPECT_EQ(system.calls, (std::vector<std::string>{"system"}));
  }
  {
    SCOPED_TRACE("no method at all");
    fakeDpiSystem system;
    Result<> made = makeProcessDpiAware(system.procs(false, false, false));
    ASSERT_FALSE(made);
    // With no call made there is no system code to report, only this text.
    EXPECT_EQ(made.error().Text(), "no DPI awareness method supported");
  }
}

TEST(Dpi, AnAlreadyAwareProcessIsLeftAlone) {
  fakeDpiSystem system;
  dpiAwarenessProcs procs = system.procs(true, true, true);
  // Only the thread's context says aware; the process query of the fake still answers unaware. One
  // of the two signs must be enough.
  procs.getThreadDpiAwarenessContext = [] { return DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE; };
  EXPECT_TRUE(makeProcessDpiAware(procs));
  // Rebuilt to bring back the unaware context, so that the second run rests on the process query
  // alone.
  procs = system.procs(true, true, true);
  procs.getProcessDpiAwareness = [](PROCESS_DPI_AWARENESS* out) {
    *out = PROCESS_SYSTEM_DPI_AWARE;
    return S_OK;
  };
  EXPECT_TRUE(makeProcessDpiAware(procs));
  // Covers both runs, as both sets of procedures record into the same fake.
  EXPECT_TRUE(system.calls.empty());
}

}  // namespace
}  // namespace fenro::w32
