// Window placement: the fit of a saved geometry onto the screens, and the placement of live windows
// against recording native halves.

#include "desktop/internal/desktop/placement.hpp"

#include <gtest/gtest.h>

#include "desktop/internal/desktop/room_testing.hpp"

namespace koravel::desktop {
namespace {

using fenro::application::Rect;
using fenro::application::Screen;
using fenro::application::WebviewWindowOptions;
namespace app_testing = fenro::application::testing;

using testing::monitor;
namespace common = fenro::events::Common;

std::shared_ptr<Screen> shared(Screen s) {
  return std::make_shared<Screen>(std::move(s));
}

// Every row is fitted with 500 by 500 as the default size. The left screen is primary and covers x
// from 0 to 1000, the right one from 1000 to 2600, so a row's X tells which of them it overlaps.
TEST(FitWindow, ASavedGeometryComesBackOnAUsableScreen) {
  const auto left = shared(monitor("10", 0, 0, 1000, 800, true));
  const auto right = shared(monitor("20", 1000, 0, 1600, 900));
  auto empty = monitor("30", 3000, 0, 1000, 800);
  // Only the work area loses its width, since that is what fitWindow looks at.
  empty.WorkArea = {3000, 0, 0, 800};
  const auto unusable = shared(empty);
  struct row {
    const char* name;
    config::WindowGeometry saved;
    std::vector<std::shared_ptr<Screen>> screens;
    fittedWindow want;  // the screen by id
    std::string screen;
  };
  // Centred positions follow from the final size: 800 by 600 on the right screen gives 1000 +
  // (1600 - 800) / 2 = 1400 and (900 - 600) / 2 = 150. In the row of equal overlaps x runs from
  // 900 to 1100, so each screen holds 100 by 600; the width is then raised to 500 and X pulled in
  // from 900 to 500.
  const row rows[] = {
      {"on its monitor, placed by overlap",
       {.X = 1100, .Y = 50, .Width = 800, .Height = 600, .Positioned = true},
       {left, right},
       {1100, 50, 800, 600},
       "20"},
      {"its monitor gone: centred on the primary one",
       {.X = 5000, .Y = 100, .Width = 800, .Height = 600, .Screen = "99", .Positioned = true},
       {left},
       {100, 100, 800, 600},
       "10"},
      {"the saved monitor without a position: centred there",
       {.Width = 800, .Height = 600, .Screen = "20"},
       {left, right},
       {1400, 150, 800, 600},
       "20"},
      // Each on a screen that lies there, so that a position would be placed by overlap.
      {"a million out is no position: centred",
       {.X = 1'000'000, .Y = 0, .Width = 800, .Height = 600, .Positioned = true},
       {shared(monitor("60", 999'000, 0, 2000, 800, true))},
       {999'600, 100, 800, 600},
       "60"},
      {"minus 999,999 is a position: placed by overlap",
       {.X = -999'999, .Y = 10, .Width = 800, .Height = 600, .Positioned = true},
       {shared(monitor("50", -1'000'000, 0, 2000, 800, true))},
       {-999'999, 10, 800, 600},
       "50"},
      {"partly off the overlapped screen: pulled in",
       {.X = 900, .Y = 700, .Width = 800, .Height = 600, .Positioned = true},
       {left},
       {200, 200, 800, 600},
       "10"},
      {"width 0 and height 40,000 take the defaults",
       {.Width = 0, .Height = 40'000},
       {left},
       {250, 150, 500, 500},
       "10"},
      {"narrower than 500 is widened",
       {.Width = 300, .Height = 300},
       {left},
       {250, 150, 500, 500},
       "10"},
      {"a work area under 500 caps the size",
       {.Width = 300, .Height = 300},
       {shared(monitor("40", 0, 0, 400, 300, true))},
       {0, 0, 400, 300},
       "40"},
      {"larger than the work area is cut to it",
       {.Width = 4000, .Height = 3000},
       {left},
       {0, 0, 1000, 800},
       "10"},
      {"equal overlaps: the first screen wins",
       {.X = 900, .Y = 0, .Width = 200, .Height = 600, .Positioned = true},
       {left, right},
       {500, 0, 500, 600},
       "10"},
      {"an empty work area is never chosen",
       {.Width = 800, .Height = 600, .Screen = "30"},
       {unusable, right},
       {1400, 150, 800, 600},
       "20"},
      {"the last primary screen is the fallback",
       {.Width = 800, .Height = 600},
       {shared(monitor("1", 0, 0, 1000, 800, true)),
        shared(monitor("2", 1000, 0, 1000, 800, true))},
       {1100, 100, 800, 600},
       "2"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const fittedWindow got = fitWindow(r.saved, r.screens, 500, 500);
    // Ends the test on a null screen, because the next check reads through it.
    ASSERT_TRUE(got.screen);
    EXPECT_EQ(got.screen->ID, r.screen);
    // Compared as rectangles, because the rows name the screen by ID and leave the pointer in
    // `want` empty.
    EXPECT_EQ((Rect{got.X, got.Y, got.Width, got.Height}),
              (Rect{r.want.X, r.want.Y, r.want.Width, r.want.Height}));
  }
}

// The size check still runs: a width of 40,000 exceeds the limit and becomes 640. The height of
// 300 stays, because raising it to 500 depends on a work area.
TEST(FitWindow, WithoutAUsableScreenTheGeometryStaysAsItIs) {
  const fittedWindow got =
      fitWindow({.X = 7, .Y = 8, .Width = 40'000, .Height = 300, .Positioned = true}, {}, 640, 480);
  EXPECT_FALSE(got.screen);
  EXPECT_EQ((Rect{got.X, got.Y, got.Width, got.Height}), (Rect{7, 8, 640, 300}));
}

TEST(ScreenLayout, NamesEachScreenWithItsWorkAreaAndScale) {
  auto scaled = monitor("7", -1280, 0, 1280, 1024);
  // Shorter than the monitor's 1024, so the expected text shows that the work area is used and not
  // the full bounds.
  scaled.WorkArea = {-1280, 0, 1280, 984};
  scaled.ScaleFactor = 1.25F;
  EXPECT_EQ(screenLayout(std::vector{shared(monitor("1", 0, 0, 1920, 1080, true)), shared(scaled)}),
            "1:{0 0 1920 1080}:1;7:{-1280 0 1280 984}:1.25;");
}

// Windows here are made as the client makes them, with the options first and the tracking after,
// and share the fixture's settings. A test must therefore fill in the saved geometry before it
// calls window().
class Placement : public testing::roomFixture {
 protected:
  // The size in `options` is the role's default, used when the settings hold no usable one.
  windowRef window(std::string_view role, WebviewWindowOptions options = {}) {
    options.Name = std::string(role);
    auto w = app.app->Window.NewWithOptions(windows.placements().windowOptions(app, role, options));
    windows.placements().trackWindow(app, w, role);
    return w;
  }
  // The window reports these bounds from now on.
  void at(const windowRef& w, int x, int y, int width, int height) {
    native(w).change([&](auto& s) {
      s.x = x;
      s.y = y;
      s.width = width;
      s.height = height;
    });
  }
  // Keeps the calls that show, size, move, maximise or focus, in their order. Others, such as
  // setting the minimum size, are left out so that the expected lists cover placement alone.
  std::vector<std::string> placing(const windowRef& w) {
    std::vector<std::string> out;
    for (const auto& c : native(w).calls()) {
      if (c.starts_with("setSize") || c.starts_with("setPosition") || c.starts_with("maximise") ||
          c.starts_with("show") || c.starts_with("focus"))
        out.push_back(c);
    }
    return out;
  }
};

// Only the chat window has a saved geometry, so it alone keeps 700 by 650; the other rows start
// from the default of 300 by 2000.
TEST_F(Placement, WindowOptionsGiveEachRoleItsFittedSizeAndStartState) {
  app.cfg.ChatWindow = {
      .X = 100, .Y = 120, .Width = 700, .Height = 650, .Positioned = true, .Minimized = true};
  struct row {
    const char* name;
    std::string role;
    std::string startupMode;
    // 1 where windowOptions picks the minimised state, 0 where it leaves the state as it was.
    int startState;
    bool hidden;
    bool positioned;
  };
  // The chat row has no startup mode, so its saved flag alone must minimise it. The settings row
  // shows that an automatic start changes only the main and chat windows.
  const row rows[] = {
      {"main", "main", "", 0, false, false},
      {"main in the tray at sign-in", "main", "tray", 0, true, false},
      {"main on the taskbar at sign-in", "main", "taskbar", 1, false, false},
      {"chat saved minimised", "chat", "", 1, false, true},
      {"settings at sign-in", "settings", "tray", 0, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    app.startupMode = r.startupMode;
    WebviewWindowOptions options;
    options.Width = 300;
    options.Height = 2000;
    const auto got = windows.placements().windowOptions(app, r.role, options);
    EXPECT_EQ(got.StartState, r.startState);
    EXPECT_EQ(got.Hidden, r.hidden);
    if (r.positioned) {
      EXPECT_EQ(got.InitialPosition, fenro::application::WindowXY);
      EXPECT_EQ(std::pair(got.X, got.Y), std::pair(100, 120));
      EXPECT_EQ(std::pair(got.Width, got.Height), std::pair(700, 650));
    } else {
      EXPECT_EQ(got.InitialPosition, fenro::application::WindowCentered);
      // The defaults fitted: widened to 500, cut to the screen's 1080.
      EXPECT_EQ(std::pair(got.Width, got.Height), std::pair(500, 1080));
    }
    // No fitted side is below 500 in these rows, so the minimum is the full 500 each way.
    EXPECT_EQ(std::pair(got.MinWidth, got.MinHeight), std::pair(500, 500));
  }
}

// The order matters: maximising before the placement would leave the window without its saved
// bounds to return to.
TEST_F(Placement, AMaximisedWindowIsPlacedAtItsNormalBoundsAndThenMaximised) {
  app.cfg.MainWindow = {.X = 200,
                        .Y = 100,
                        .Width = 900,
                        .Height = 700,
                        .Screen = "1",
                        .Positioned = true,
                        .Maximized = true};
  auto w = window("main", {.Width = 1280, .Height = 850});
  // Differs from the saved bounds on purpose, since placeWindow makes no size or position call for
  // a window already in place.
  at(w, 0, 0, 1280, 850);
  native(w).clearCalls();
  windows.placements().showWindow(app, w);
  EXPECT_EQ(placing(w), (std::vector<std::string>{"show", "setSize 900 700", "setPosition 200 100",
                                                  "maximise", "focus"}));
  EXPECT_NE(app.geometrySaveAt, fenro::conc::TimePoint{});
  // Shown again: the saved geometry is applied once only.
  native(w).clearCalls();
  // The record is marked restored by now, which keeps the saved maximised state from being applied
  // again.
  windows.placements().showWindow(app, w);
  EXPECT_EQ(placing(w), (std::vector<std::string>{"show", "focus"}));
}

// X 2500 overlaps nothing on a screen 1920 wide and ID "2" is not found, so the primary screen is
// used: (1920 - 800) / 2 = 560 and (1080 - 600) / 2 = 240.
TEST_F(Placement, AWindowOnAMonitorThatIsGoneComesBackOnTheVisibleOne) {
  app.cfg.MainWindow = {
      .X = 2500, .Y = 100, .Width = 800, .Height = 600, .Screen = "2", .Positioned = true};
  auto w = window("main", {.Width = 1280, .Height = 850});
  at(w, 0, 0, 1280, 850);
  native(w).clearCalls();
  windows.placements().showWindow(app, w);
  EXPECT_EQ(placing(w),
            (std::vector<std::string>{"show", "setSize 800 600", "setPosition 560 240", "focus"}));
  EXPECT_EQ(std::pair(optionsOf(w).MinWidth, optionsOf(w).MinHeight), std::pair(500, 500));
}

TEST_F(Placement, MovesAreCapturedAndABurstIsSavedOnce) {
  auto w = window("main", {.Width = 800, .Height = 600});
  at(w, 40, 50, 800, 600);
  // The capture takes the screen's ID from what the window reports, so the window needs a screen
  // for "1" to be stored.
  native(w).change(
      [](auto& s) { s.screen = std::make_shared<Screen>(monitor("1", 0, 0, 1920, 1080, true)); });
  windows.placements().showWindow(app, w);
  // Showing the window has already set a due time. Cleared here, it can only be set again by the
  // moves below.
  app.geometrySaveAt = {};
  // X goes 60, 61, 62, and the last value is the one expected in the settings.
  for (int i = 0; i < 3; ++i) {
    at(w, 60 + i, 70, 820, 610);
    w->HandleWindowEvent(common::WindowDidMove);
  }
  // Each event queues one command, and the settings are updated only when those commands run.
  ASSERT_TRUE(runWhenQueued(3));
  EXPECT_EQ(app.cfg.MainWindow,
            (config::WindowGeometry{
                .X = 62, .Y = 70, .Width = 820, .Height = 610, .Screen = "1", .Positioned = true}));
  const auto due = app.geometrySaveAt;
  ASSERT_NE(due, fenro::conc::TimePoint{});
  windows.saveSizes(app);
  // Saving clears the due time, so the same burst doesn't lead to a second write.
  EXPECT_EQ(app.geometrySaveAt, fenro::conc::TimePoint{});
  auto [saved, err] = config::Load(folder / "settings.json");
  ASSERT_FALSE(err);
  EXPECT_EQ(saved.MainWindow, app.cfg.MainWindow);
  // saveSizes copies these from the captured geometry, so both forms of the size must agree in the
  // file.
  EXPECT_EQ(saved.MainWidth, 820);
  EXPECT_EQ(saved.MainHeight, 610);
}

// What is written comes from app.storable and not straight from app.cfg, so saving a window size
// must not put the run's own server into the file.
TEST_F(Placement, ASaveKeepsTheFilesServerWhenTheRunsServerCameFromTheCommandLine) {
  app.cfg.Server = "http://127.0.0.1:8080";
  app.storedServer = "https://koravel.example";
  auto w = window("main", {.Width = 800, .Height = 600});
  at(w, 40, 50, 800, 600);
  windows.placements().showWindow(app, w);
  windows.saveSizes(app);
  auto [saved, err] = config::Load(folder / "settings.json");
  ASSERT_FALSE(err);
  EXPECT_EQ(saved.Server, "https://koravel.example");
  EXPECT_EQ(saved.MainWidth, 800);
  // The run goes on with its own.
  EXPECT_EQ(app.cfg.Server, "http://127.0.0.1:8080");
}

// Uses the chat window because it is the one role whose minimised flag is captured.
TEST_F(Placement, MinimisedMaximisedAndFullScreenWindowsKeepTheirNormalBounds) {
  auto w = window("chat", {.Width = 800, .Height = 600});
  at(w, 10, 20, 800, 600);
  windows.placements().showWindow(app, w);
  // Taken after showing, so it holds the captured bounds and both flags unset.
  const config::WindowGeometry normal = app.cfg.ChatWindow;
  struct row {
    const char* name;
    bool minimised, maximised, fullscreen;
    bool wantMinimised, wantMaximised;
  };
  const row rows[] = {
      {"minimised: only the flag", true, false, false, true, false},
      {"maximised", false, true, false, false, true},
      {"full screen: nothing", false, false, true, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Starts each row from the same geometry, so no flag carries over from the row before.
    app.cfg.ChatWindow = normal;
    native(w).change([&](auto& s) {
      s.minimised = r.minimised;
      s.maximised = r.maximised;
      s.fullscreen = r.fullscreen;
      // Moved in every row, so that a capture of the bounds by mistake would show up as X 900.
      s.x = 900;
    });
    (void)windows.placements().captureGeometry(app, w);
    EXPECT_EQ(app.cfg.ChatWindow.Minimized, r.wantMinimised);
    EXPECT_EQ(app.cfg.ChatWindow.Maximized, r.wantMaximised);
    EXPECT_EQ(app.cfg.ChatWindow.X, normal.X);
  }
}

TEST_F(Placement, AChangedScreenLayoutPullsRestoredWindowsBackOnScreen) {
  layScreens({monitor("1", 0, 0, 1920, 1080, true), monitor("2", 1920, 0, 1920, 1080)});
  // Takes in the layout of two monitors before the window exists, so the refreshes below have it
  // to compare with.
  windows.refreshScreens(app);
  auto w = window("main", {.Width = 800, .Height = 600});
  // Wholly on the second monitor, which begins at x 1920.
  at(w, 2000, 100, 800, 600);
  windows.placements().showWindow(app, w);
  native(w).clearCalls();
  // Nothing changed: nothing moves.
  windows.refreshScreens(app);
  // An unchanged layout text ends the refresh before any window is looked at.
  EXPECT_TRUE(placing(w).empty());
  layScreens({monitor("1", 0, 0, 1920, 1080, true)});
  windows.refreshScreens(app);
  // With one monitor left, x 2000 overlaps nothing. The window keeps its 800 by 600 and is centred
  // at (1920 - 800) / 2 and (1080 - 600) / 2.
  EXPECT_EQ(placing(w), (std::vector<std::string>{"setSize 800 600", "setPosition 560 240"}));
}

}  // namespace
}  // namespace koravel::desktop
