#include "framework/pkg/w32/dpi_windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  EXPECT_GE(dpi->first, 96u);
  EXPECT_EQ(dpi->first, dpi->second);
  EXPECT_GE(w32::GetDpiForWindow(GetDesktopWindow()), 96u);
  EXPECT_GT(w32::GetSystemMetricsForDpi(SM_CXSIZEFRAME, 96), 0);
}

}  // namespace
}  // namespace fenro::w32
