/*
 * Checks the version gates, the capture fallback and the cached read. The first two tests walk
 * tables of made-up versions, so they give the same answers on any machine. The last one asks the
 * running system and therefore expects different things on Windows and elsewhere.
 */
#include "framework/pkg/w32/version.hpp"

#include <gtest/gtest.h>

namespace fenro::w32 {
namespace {

WindowsVersionInfo version(std::int64_t major, std::int64_t minor, std::int64_t build) {
  return WindowsVersionInfo{.Major = major, .Minor = minor, .Build = build, .DisplayVersion = ""};
}

TEST(WindowsVersion, GatesCompareTheVersionInOrderOfItsParts) {
  struct Case {
    std::optional<WindowsVersionInfo> running;
    std::int64_t build;
    bool met;
  };
  // The bound is inclusive: build 22621 meets a gate of 22621 and 22620 does not.
  const Case cases[] = {
      {version(10, 0, 17763), kBuildThemes, true},
      {version(10, 0, 17763), kBuildImmersiveDarkMode, false},
      {version(10, 0, 18362), kBuildThemes, true},
      {version(10, 0, 18362), kBuildExcludeFromCapture, false},
      {version(10, 0, 22621), kBuildBackdropTypes, true},
      {version(10, 0, 22620), kBuildBackdropTypes, false},
      {version(11, 0, 100), kBuildThemes, true},       // a later major needs no later build
      {version(10, 1, 0), kBuildBackdropTypes, true},  // nor does a later minor
      {version(6, 1, 7601), 0, false},                 // Windows 7 is older than any Windows 10
      {version(11, -1, 22621), kBuildThemes, false},   // an unread part fails even a later major
      {version(10, -1, 22621), kBuildThemes, false},   // an unread part fails every gate
      {version(-1, -1, -1), 0, false},
      {std::nullopt, 0, false},  // no version read at all
  };
  for (const auto& c : cases) {
    // The label names the version in a failure message, since the loop would otherwise not show
    // which row failed.
    const std::string label = c.running ? std::to_string(c.running->Major) + "." +
                                              std::to_string(c.running->Minor) + "." +
                                              std::to_string(c.running->Build)
                                        : "none";
    // Each row is tested against 10.0 and differs in the build alone, so 6.1.7601 fails a gate of
    // build 0 by its major number.
    EXPECT_EQ(IsWindowsVersionAtLeast(c.running, 10, 0, c.build), c.met)
        << label << " against build " << c.build;
  }
}

TEST(WindowsVersion, ExclusionFromCaptureFallsBackToMonitorOnOlderBuilds) {
  struct Case {
    std::optional<WindowsVersionInfo> running;
    std::uint32_t requested;
    std::uint32_t used;
  };
  // The rows sit on both sides of 19041: a request for 17 becomes 1 on 19040 and stays 17 on
  // 19041. Requests for 0 and 1 pass unchanged, and an absent version counts as an old one.
  const Case cases[] = {
      {version(10, 0, 19040), kAffinityExcludeFromCapture, kAffinityMonitor},
      {version(10, 0, 19041), kAffinityExcludeFromCapture, kAffinityExcludeFromCapture},
      {std::nullopt, kAffinityExcludeFromCapture, kAffinityMonitor},
      {version(10, 0, 19040), 0, 0},
      {version(10, 0, 19041), 0, 0},
      {version(10, 0, 19040), kAffinityMonitor, kAffinityMonitor},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(displayAffinityFor(c.requested, c.running), c.used)
        << "requested " << c.requested << " on build " << (c.running ? c.running->Build : -1);
  }
}

TEST(WindowsVersion, ReadOnceAndReportedOnlyOnWindows) {
  const auto& first = WindowsVersion();
  // Comparing addresses rather than values shows that both calls hand out the same stored object.
  EXPECT_EQ(&first, &WindowsVersion());
#ifdef _WIN32
  // The prefix the tests run in is set to Windows 10 build 18362.
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Major, 10);
  EXPECT_EQ(first->Minor, 0);
  EXPECT_EQ(first->Build, 18362);
  // Build 18362 lies between 17763 and 19041, so one gate is met and the other is not.
  EXPECT_TRUE(IsWindowsVersionAtLeast(10, 0, kBuildThemes));
  EXPECT_FALSE(IsWindowsVersionAtLeast(10, 0, kBuildExcludeFromCapture));
#else
  EXPECT_FALSE(first.has_value());
  EXPECT_FALSE(GetWindowsVersionInfo().has_value());
  // Even the lowest Windows 10 gate fails when there is no version.
  EXPECT_FALSE(IsWindowsVersionAtLeast(10, 0, 0));
#endif
}

}  // namespace
}  // namespace fenro::w32
