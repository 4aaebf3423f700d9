/*
 * Checks the pure helpers of a Chromium, which need no window or runtime: each test passes plain
 * values in and compares the answer with a fixed one.
 */
#include "framework/internal/webview2/pkg/edge/chromium.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace fenro::internal::webview2::edge {
namespace {

using namespace std::chrono_literals;

// Zero fractions are dropped and leading units appear only when needed: 3723.04 seconds is one
// hour, two minutes and 3.04 seconds, so "1h2m3.04s".
TEST(DurationText, ReadsAsTheFrameworkPrintsDurations) {
  const struct {
    std::chrono::nanoseconds duration;
    const char* text;
  } cases[] = {
      {0ns, "0s"},
      {kInitTimeout, "1m0s"},
      {300ms, "300ms"},
      {1500ms, "1.5s"},
      {90s, "1m30s"},
      {3600s, "1h0m0s"},
      {3723s + 40ms, "1h2m3.04s"},
      {1500us, "1.5ms"},
      {999ns, "999ns"},
      {2us, "2\u00b5s"},
      {-2s, "-2s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(durationText(c.duration), c.text) << c.duration.count() << "ns";
  }
}

TEST(DefaultDataFolder, IsTheExecutablesNameInsideAppData) {
  EXPECT_EQ(defaultDataFolder("C:\\Users\\u\\AppData\\Roaming",
                              "C:\\Program Files\\Koravel\\program.exe"),
            "C:\\Users\\u\\AppData\\Roaming\\program.exe");
  // A folder that already ends in a separator must not gain a second one.
  EXPECT_EQ(defaultDataFolder("D:\\data\\", "program.exe"), "D:\\data\\program.exe");
  // Without the variable the name alone stays.
  EXPECT_EQ(defaultDataFolder("", "C:\\apps\\program.exe"), "program.exe");
}

// The values 1 and 254 guard the edge: only an exact 0 is transparent.
TEST(BackgroundAlpha, IsOpaqueOrFullyTransparent) {
  EXPECT_EQ(backgroundAlpha(0), 0);
  EXPECT_EQ(backgroundAlpha(1), 255);
  EXPECT_EQ(backgroundAlpha(128), 255);
  EXPECT_EQ(backgroundAlpha(254), 255);
  EXPECT_EQ(backgroundAlpha(255), 255);
}

TEST(PermissionAnswer, GlobalThenPerKindThenDefault) {
  // Kind 2 is set to state 1 and kind 3 to state 2; kind 4 is left out on purpose to reach the
  // default of 0.
  const std::map<std::uint32_t, std::uint32_t> perKind{{2, 1}, {3, 2}};
  EXPECT_EQ(permissionAnswer(std::nullopt, perKind, 2), 1u);
  EXPECT_EQ(permissionAnswer(std::nullopt, perKind, 3), 2u);
  EXPECT_EQ(permissionAnswer(std::nullopt, perKind, 4), 0u)
      << "absent kinds are left to the runtime";
  EXPECT_EQ(permissionAnswer(1u, perKind, 3), 1u) << "a global answer wins";
  EXPECT_EQ(permissionAnswer(std::nullopt, perKind, std::nullopt), 2u)
      << "an unreadable kind is denied";
  EXPECT_EQ(permissionAnswer(0u, perKind, std::nullopt), 0u);
}

}  // namespace
}  // namespace fenro::internal::webview2::edge
