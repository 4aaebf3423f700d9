/*
 * Checks the monitor list against the live desktop, so the tests need at least one attached
 * monitor. GetAllScreens supplies the real list, and its first entry serves the later tests as a
 * known good handle. From there the tests go one level deeper: getAllScreens takes an injected
 * cursor position, and koravelEnumerateScreen is called by hand with a state passed through its
 * LPARAM, as the system would during an enumeration. The last test asks the name and rotation
 * queries about a device that does not exist.
 */
#include "framework/pkg/w32/screens_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/pkg/w32/dpi_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::w32 {
namespace {

// The view is built from the pointer alone, so it ends at the first NUL and drops whatever follows
// it in the field.
std::string deviceName(const Screen& screen) {
  return WideToUtf8(std::wstring_view(screen.SzDevice.data()));
}

TEST(Screens, EveryMonitorIsReportedWithSaneValues) {
  auto screens = GetAllScreens();
  ASSERT_TRUE(screens) << screens.error().Text();
  ASSERT_FALSE(screens->empty());
  EXPECT_EQ(std::ranges::count_if(*screens, [](const Screen& s) { return s.IsPrimary; }), 1);
  for (const Screen& screen : *screens) {
    SCOPED_TRACE(deviceName(screen));
    EXPECT_EQ(screen.CbSize, sizeof(MONITORINFOEXW));
    EXPECT_NE(screen.HMonitor, nullptr);
    // Compares the whole flag word, not one bit: a primary screen whose DwFlags held a further bit
    // would fail here.
    EXPECT_EQ(screen.IsPrimary, screen.DwFlags == MONITORINFOF_PRIMARY);
    EXPECT_LT(screen.RcMonitor.Left, screen.RcMonitor.Right);
    EXPECT_LT(screen.RcMonitor.Top, screen.RcMonitor.Bottom);
    EXPECT_LT(screen.RcWork.Left, screen.RcWork.Right);
    EXPECT_LT(screen.RcWork.Top, screen.RcWork.Bottom);
    EXPECT_TRUE(RectInRect(screen.RcWork, screen.RcMonitor)) << screen.RcWork.String();
    EXPECT_FALSE(deviceName(screen).empty());
    EXPECT_FALSE(screen.Name.empty());
    EXPECT_GT(screen.ScaleFactor, 0.0F);
    auto dpi = GetDPIForMonitor(screen.HMonitor, MDT_EFFECTIVE_DPI);
    ASSERT_TRUE(dpi);
    // 96 DPI is a scale of 1, so 144 DPI must give 1.5. Exact float equality can hold because the
    // expected value is the quotient of a whole number and 96.
    EXPECT_EQ(screen.ScaleFactor, static_cast<float>(dpi->first) / 96.0F);
    auto rotation = GetRotationForMonitor(screen.SzDevice.data());
    ASSERT_TRUE(rotation) << rotation.error().Text();
    EXPECT_EQ(screen.Rotation, *rotation);
    EXPECT_EQ(screen.Name, getMonitorName(screen.SzDevice.data()).value_or("?"));
  }
  // The primary monitor holds the desktop's origin.
  auto primary = std::ranges::find_if(*screens, [](const Screen& s) { return s.IsPrimary; });
  ASSERT_NE(primary, screens->end());
  // POINT{} is (0, 0). MONITOR_DEFAULTTONULL gives null instead of the nearest monitor, so a match
  // means that the origin really lies on this one.
  EXPECT_EQ(primary->HMonitor, MonitorFromPoint(POINT{}, MONITOR_DEFAULTTONULL));
}

TEST(Screens, TheCursorMarksTheMonitorItLiesOn) {
  auto all = GetAllScreens();
  ASSERT_TRUE(all) << all.error().Text();
  const Screen first = all->front();
  const RECT m = first.RcMonitor;
  struct cursorCase {
    const char* name;
    std::optional<POINT> cursor;
    bool current;
  };
  // The rectangle is half open: left and top belong to the monitor, right and bottom do not. On a
  // monitor from 0 to 1920, x = 1919 is the last column inside and 1920 is already outside.
  const cursorCase cases[] = {
      {"top-left corner", POINT{m.Left, m.Top}, true},
      {"last pixel", POINT{m.Right - 1, m.Bottom - 1}, true},
      {"right edge", POINT{m.Right, m.Top}, false},
      {"bottom edge", POINT{m.Left, m.Bottom}, false},
      {"far away", POINT{-5'000'000, -5'000'000}, false},
      {"unknown", std::nullopt, false},
  };
  for (const cursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto screens = getAllScreens([&] { return c.cursor; });
    ASSERT_TRUE(screens) << screens.error().Text();
    // Every pass enumerates afresh, so the monitor is found again by its handle instead of by its
    // place in the list.
    auto same = std::ranges::find_if(*screens,
                                     [&](const Screen& s) { return s.HMonitor == first.HMonitor; });
    ASSERT_NE(same, screens->end());
    EXPECT_EQ(same->IsCurrent, c.current);
    // Only an unknown cursor rules out every screen. A point on the right or bottom edge may well
    // lie on a neighbouring monitor, which is then rightly current.
    if (!c.cursor) {
      EXPECT_TRUE(std::ranges::none_of(*screens, [](const Screen& s) { return s.IsCurrent; }));
    }
  }
}

TEST(Screens, TheCallbackStopsAtWhatItCannotRead) {
  auto all = GetAllScreens();
  ASSERT_TRUE(all) << all.error().Text();

  // An LPARAM of 0 leaves the callback no state to write to, so all it can do is end the
  // enumeration with FALSE.
  EXPECT_EQ(koravelEnumerateScreen(all->front().HMonitor, nullptr, nullptr, 0), FALSE);

  koravelScreenEnumeration state;
  HMONITOR bogus = reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(0x7ffe1234));
  EXPECT_EQ(koravelEnumerateScreen(bogus, nullptr, nullptr, reinterpret_cast<LPARAM>(&state)),
            FALSE);
  EXPECT_EQ(state.errMessage, "GetMonitorInfo failed");
  EXPECT_TRUE(state.result.empty());

  koravelScreenEnumeration good;
  EXPECT_EQ(koravelEnumerateScreen(all->front().HMonitor, nullptr, nullptr,
                                   reinterpret_cast<LPARAM>(&good)),
            TRUE);
  EXPECT_TRUE(good.errMessage.empty());
  ASSERT_EQ(good.result.size(), 1U);
  EXPECT_EQ(good.result[0].RcMonitor, all->front().RcMonitor);
}

TEST(Screens, AnUnknownDeviceHasNoNameAndNoRotation) {
  auto name = getMonitorName(L"\\\\.\\NODISPLAY9");
  ASSERT_FALSE(name);
  EXPECT_EQ(name.error().Text(), "monitor name not found for device: \\\\.\\NODISPLAY9");
  auto rotation = GetRotationForMonitor(L"\\\\.\\NODISPLAY9");
  ASSERT_FALSE(rotation);
  EXPECT_EQ(rotation.error().Text(), "EnumDisplaySettings failed");
}

}  // namespace
}  // namespace fenro::w32
