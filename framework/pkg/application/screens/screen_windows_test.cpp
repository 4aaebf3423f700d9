/*
 * Checks the window-to-screen lookup with a real native window and layouts made up by the test.
 * The first layout carries the id of the window's own monitor and must be found; the second
 * carries another id and must give the error.
 */
#include "framework/pkg/application/screens/screen_windows.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::application {
namespace {

// One rectangle fills the logical and physical fields alike, so two layouts built here differ in
// nothing but the ID.
Screen primaryWithID(std::string id) {
  const Rect bounds{0, 0, 1280, 800};
  return Screen{.ID = std::move(id),
                .Size = bounds.Size(),
                .Bounds = bounds,
                .PhysicalBounds = bounds,
                .WorkArea = bounds,
                .PhysicalWorkArea = bounds,
                .IsPrimary = true};
}

TEST(ScreenForWindow, IsTheLaidOutScreenOfTheNearestMonitorOrAnError) {
  testing::runningApp r({});
  ScreenManager& screens = r.app->Screen;
  Result<w32::UniqueWindow> window = w32::CreateWindowEx(
      0, "STATIC", "placed", WS_OVERLAPPED, 10, 10, 50, 50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window) << window.error().Text();
  const std::string monitorID = std::to_string(reinterpret_cast<std::uintptr_t>(
      w32::MonitorFromWindow(window->get(), MONITOR_DEFAULTTONEAREST)));

  ASSERT_TRUE(screens.LayoutScreens({primaryWithID(monitorID)}));
  Result<std::shared_ptr<Screen>> found = getScreenForWindow(screens, window->get());
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ((*found)->ID, monitorID);

  // A layout that no longer has the window's monitor.
  ASSERT_TRUE(screens.LayoutScreens({primaryWithID(monitorID + "0")}));
  // The window has not moved; the layout's id merely gained a digit, as 123 would become 1230, so
  // the lookup misses.
  Result<std::shared_ptr<Screen>> missing = getScreenForWindow(screens, window->get());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "screen not found for window");
}

}  // namespace
}  // namespace fenro::application
