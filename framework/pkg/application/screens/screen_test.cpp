/*
 * Checks the DIP layout of monitors and the lookups and conversions built on it, with worked pixel
 * values. Test monitors start with purely physical rectangles; LayoutScreens turns them into DIP
 * records, which are then read back through the queries or converted directly. Most of the checks
 * are tables of named cases, so a failure prints the case it came from. Order matters throughout:
 * a manager answers from its last successful layout, and the application can refresh its screens
 * only once its main thread runs. The concurrency test shares one manager between reader threads
 * and a layout loop.
 */
#include "framework/pkg/application/screens/screen.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"

namespace fenro::application {

// Printed by the failing expectations.
void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.X << ", " << r.Y << ", " << r.Width << ", " << r.Height << "}";
}
// Both printers sit outside the unnamed namespace because GoogleTest finds PrintTo by
// argument-dependent lookup, which searches the namespace of Point and Rect; moved inside, they
// would be missed and failures would print raw bytes.
void PrintTo(const Point& p, std::ostream* os) {
  *os << "{" << p.X << ", " << p.Y << "}";
}

namespace {

// A monitor as the system reports it: every rectangle physical.
Screen monitor(std::string id, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
               float scale, bool primary = false, std::optional<Rect> work = std::nullopt) {
  // The DIP fields begin as copies of the physical ones, and the layout is what makes them differ.
  // A work area is given in desktop coordinates, not relative to its monitor, so one at x 1920
  // starts at 1920.
  const Rect bounds{x, y, w, h};
  // Designated initializers must follow the declaration order of Screen. Rotation is left out and
  // so stays 0, which the JSON test expects.
  return Screen{.ID = id,
                .Name = "\\\\.\\DISPLAY" + id,
                .ScaleFactor = scale,
                .X = x,
                .Y = y,
                .Size = {w, h},
                .Bounds = bounds,
                .PhysicalBounds = bounds,
                .WorkArea = work.value_or(bounds),
                .PhysicalWorkArea = work.value_or(bounds),
                .IsPrimary = primary};
}

TEST(ScreenRect, Operations) {
  // Covers x 10 to 39 and y 20 to 59: the exclusive corner is {40, 60} and the last pixel inside
  // is {39, 59}.
  const Rect r{10, 20, 30, 40};
  EXPECT_EQ(r.Origin(), (Point{10, 20}));
  EXPECT_EQ(r.Corner(), (Point{40, 60}));
  EXPECT_EQ(r.InsideCorner(), (Point{39, 59}));
  EXPECT_EQ(r.Size(), (Size{30, 40}));
  EXPECT_FALSE(r.IsEmpty());
  EXPECT_TRUE((Rect{0, 0, 0, 5}).IsEmpty());
  // A negative extent counts as empty just like a zero one, so callers need not normalise sizes
  // first.
  EXPECT_TRUE((Rect{0, 0, 5, -1}).IsEmpty());

  struct containsCase {
    Point p;
    bool inside;
  };
  // The first two points are the outermost pixels that belong to the rectangle, the next two lie
  // on the exclusive right and bottom edges, and the last is one pixel left of it.
  for (const containsCase& c :
       {containsCase{{10, 20}, true}, containsCase{{39, 59}, true}, containsCase{{40, 20}, false},
        containsCase{{10, 60}, false}, containsCase{{9, 30}, false}}) {
    EXPECT_EQ(r.Contains(c.p), c.inside) << c.p.X << "," << c.p.Y;
  }

  struct intersectCase {
    const char* name;
    Rect other;
    Rect want;
  };
  // For the overlap, x runs from max(10, 30) = 30 to min(40, 130) = 40 and y from 50 to 60,
  // leaving 10 by 10. An empty rectangle gives the zero Rect even when its origin lies inside the
  // other.
  const intersectCase cases[] = {
      {"overlap", {30, 50, 100, 100}, {30, 50, 10, 10}},
      {"inside", {15, 25, 5, 5}, {15, 25, 5, 5}},
      {"touching right edge", {40, 20, 10, 10}, {}},
      {"touching bottom edge", {10, 60, 10, 10}, {}},
      {"apart", {100, 100, 10, 10}, {}},
      {"empty other", {15, 25, 0, 5}, {}},
  };
  for (const intersectCase& c : cases) {
    EXPECT_EQ(r.Intersect(c.other), c.want) << c.name;
    // Swapping the operands also puts the empty rectangle on the left, so emptiness has to be
    // handled on both sides.
    EXPECT_EQ(c.other.Intersect(r), c.want) << c.name;
  }
}

// Expected DIP result for one screen. Without a work value, the work area must equal the bounds. A
// case may leave out screens whose position is not its point; those are covered only by the list's
// size.
struct wantScreen {
  std::string id;
  Rect bounds;
  std::optional<Rect> work;
};

TEST(ScreenLayout, PlacesScalesAndSeparatesScreens) {
  struct layoutCase {
    const char* name;
    std::vector<Screen> screens;
    std::vector<wantScreen> want;
  };
  // DIP sizes round up: 2560 / 1.5 = 1706.67 gives 1707, and a work height of 1400 gives 934.
  // Offsets depend on which ends line up. Flush with the parent's end, the child starts at 1536 -
  // 960 = 576, not at 960 / 1.25 = 768. Sticking out at the start, its end lies 920 pixels before
  // the parent's, so 1536 - 736 - 1500 = -700. Sticking out at both ends, the -500 is divided by
  // the child's own scale of 2. Overlaps take the shorter push: 80 down rather than 1920 sideways.
  const std::vector<layoutCase> cases = {
      {"one screen at 1.5 with a taskbar",
       {monitor("1", 0, 0, 2560, 1440, 1.5F, true, Rect{0, 0, 2560, 1392})},
       {{"1", {0, 0, 1707, 960}, Rect{0, 0, 1707, 928}}}},
      {"one screen at 1.75",
       {monitor("1", 0, 0, 2560, 1440, 1.75F, true)},
       {{"1", {0, 0, 1463, 823}}}},
      {"taskbar on the left edge",
       {monitor("1", 0, 0, 2560, 1440, 1.5F, true, Rect{100, 0, 2460, 1440})},
       {{"1", {0, 0, 1707, 960}, Rect{67, 0, 1640, 960}}}},
      {"second at 1.5 to the right, its work area moved with it",
       {monitor("1", 0, 0, 1920, 1080, 1.0F, true),
        monitor("2", 1920, 0, 2560, 1440, 1.5F, false, Rect{1920, 0, 2560, 1400})},
       {{"1", {0, 0, 1920, 1080}}, {"2", {1920, 0, 1707, 960}, Rect{1920, 0, 1707, 934}}}},
      {"second at 1.5 to the left",
       {monitor("1", 0, 0, 1920, 1080, 1.0F, true), monitor("2", -2560, 0, 2560, 1440, 1.5F)},
       {{"2", {-1707, 0, 1707, 960}}}},
      {"below a 1.25 primary, 960 pixels in",
       {monitor("1", 0, 0, 1920, 1080, 1.25F, true), monitor("2", 960, 1080, 1920, 1080, 1.0F)},
       {{"1", {0, 0, 1536, 864}}, {"2", {768, 864, 1920, 1080}}}},
      {"below, flush with the parent's end",
       {monitor("1", 0, 0, 1920, 1080, 1.25F, true), monitor("2", 960, 1080, 960, 1080, 1.0F)},
       {{"2", {576, 864, 960, 1080}}}},
      {"below, sticking out at the start",
       {monitor("1", 0, 0, 1920, 1080, 1.25F, true), monitor("2", -500, 1080, 1500, 1080, 1.0F)},
       {{"2", {-700, 864, 1500, 1080}}}},
      {"below, sticking out at both ends",
       {monitor("1", 0, 0, 1920, 1080, 1.0F, true), monitor("2", -500, 1080, 3000, 1000, 2.0F)},
       {{"2", {-250, 1080, 1500, 500}}}},
      // The offsets come out of 32-bit arithmetic: in 64-bit these two would be 9 and 25.
      {"offset rounded in 32 bits, below",
       {monitor("1", 0, 0, 1920, 1080, 1.1F, true), monitor("2", 11, 1080, 1920, 1080, 1.0F)},
       {{"1", {0, 0, 1746, 982}}, {"2", {10, 982, 1920, 1080}}}},
      {"offset rounded in 32 bits, right",
       {monitor("1", 0, 0, 1920, 1080, 1.2F, true), monitor("2", 1920, 30, 1920, 1080, 1.0F)},
       {{"1", {0, 0, 1600, 900}}, {"2", {1600, 24, 1920, 1080}}}},
      {"three in a row, the third against the second",
       {monitor("3", 3840, 540, 1920, 1080, 1.0F), monitor("1", 0, 0, 1920, 1080, 1.0F, true),
        monitor("2", 1920, 0, 1920, 1080, 2.0F)},
       // Equal physical heights align the second at the bottom; the third is offset in the
       // second's DIP.
       {{"1", {0, 0, 1920, 1080}}, {"2", {1920, 540, 960, 540}}, {"3", {2880, 810, 1920, 1080}}}},
      {"corner contacts",
       {monitor("1", 0, 0, 1920, 1080, 1.0F, true), monitor("2", 1920, 1080, 1920, 1080, 1.0F),
        monitor("3", -1920, -1080, 1920, 1080, 2.0F), monitor("4", 1920, -1080, 1920, 1080, 2.0F)},
       {{"2", {1920, 1080, 1920, 1080}},
        {"3", {-960, -540, 960, 540}},
        {"4", {1920, -540, 960, 540}}}},
      {"an overlapping screen is pushed out to the right",
       {monitor("1", 0, 0, 1920, 1080, 1.0F, true), monitor("2", 1000, 0, 1920, 1080, 1.0F)},
       {{"1", {0, 0, 1920, 1080}}, {"2", {1920, 0, 1920, 1080}}}},
      {"an overlapping screen left of the origin is pushed out to the left",
       {monitor("1", 0, 0, 1920, 1080, 1.0F, true), monitor("2", -1000, 0, 1920, 1080, 1.0F)},
       {{"2", {-1920, 0, 1920, 1080}}}},
      {"an overlapping screen is pushed out downwards when that is shorter",
       {monitor("1", 0, 0, 1920, 1080, 1.0F, true), monitor("2", 0, 1000, 1920, 1080, 1.0F)},
       {{"2", {0, 1080, 1920, 1080}}}},
      {"a screen touching nothing keeps its physical place and size",
       {monitor("1", 0, 0, 1920, 1080, 1.0F, true), monitor("2", 5000, 0, 2560, 1440, 1.5F)},
       {{"2", {5000, 0, 2560, 1440}}}},
  };
  for (const layoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh manager for each case, so no case can pass on a layout left by the one before.
    ScreenManager manager;
    ASSERT_TRUE(manager.LayoutScreens(c.screens));
    ASSERT_EQ(manager.GetAll().size(), c.screens.size());
    for (const wantScreen& want : c.want) {
      SCOPED_TRACE(want.id);
      // Looked up by ID because the expectations need not follow the list's order.
      std::shared_ptr<Screen> got = manager.GetByID(want.id);
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->Bounds, want.bounds);
      // X, Y and Size duplicate Bounds, so each step that moves or scales a screen has to update
      // them together.
      EXPECT_EQ(got->X, got->Bounds.X);
      EXPECT_EQ(got->Y, got->Bounds.Y);
      EXPECT_EQ(got->Size, got->Bounds.Size());
      if (want.work) {
        EXPECT_EQ(got->WorkArea, *want.work);
      } else {
        // Without a taskbar the work area is the whole screen, wherever it went.
        EXPECT_EQ(got->WorkArea, got->Bounds);
      }
      // Physical values stay as reported.
      const Screen& original =
          *std::ranges::find_if(c.screens, [&](const Screen& s) { return s.ID == want.id; });
      EXPECT_EQ(got->PhysicalBounds, original.PhysicalBounds);
      EXPECT_EQ(got->PhysicalWorkArea, original.PhysicalWorkArea);
    }
  }
}

TEST(ScreenLayout, ABadListKeepsThePreviousLayout) {
  ScreenManager manager;
  ASSERT_TRUE(manager.LayoutScreens(
      {monitor("1", 0, 0, 1920, 1080, 1.0F, true), monitor("2", 1920, 0, 2560, 1440, 1.5F)}));
  // Holds the same record pointers as the manager, so the later comparisons test identity: a
  // rebuilt list with equal values would fail them.
  const auto before = manager.GetAll();
  const auto primary = manager.GetPrimary();
  struct badCase {
    std::vector<Screen> screens;
    std::string error;
  };
  // Exactly one primary is required: an empty list, a list with none and a list with two are all
  // refused.
  const badCase cases[] = {
      {{}, "screens parameter is nil or empty"},
      {{monitor("3", 0, 0, 800, 600, 1.0F)}, "no primary screen found"},
      {{monitor("3", 0, 0, 800, 600, 1.0F, true), monitor("4", 800, 0, 800, 600, 1.0F, true)},
       "invalid primary screen found"},
  };
  // One manager takes all the bad lists in turn, so the good layout has to survive repeated
  // failures.
  for (const badCase& c : cases) {
    Result<> laid = manager.LayoutScreens(c.screens);
    ASSERT_FALSE(laid);
    EXPECT_EQ(laid.error().Text(), c.error);
    EXPECT_EQ(manager.GetAll(), before);
    EXPECT_EQ(manager.GetPrimary(), primary);
  }
  // Equal pointers would not reveal a record altered in place, so the contents are checked too.
  EXPECT_EQ(manager.GetByID("2")->Bounds, (Rect{1920, 0, 1707, 960}));
}

TEST(ScreenLayout, EachLayoutMakesNewRecordsAndLeavesOldOnesAlone) {
  ScreenManager manager;
  std::vector<Screen> monitors = {monitor("1", 0, 0, 2560, 1440, 1.5F, true)};
  ASSERT_TRUE(manager.LayoutScreens(monitors));
  // Holding the old record keeps its memory in use, so the next layout cannot reuse the address
  // and make the pointer comparison below misleading.
  const std::shared_ptr<Screen> first = manager.GetPrimary();
  // The caller's list is not the laid-out one: the same list laid out again gives the same.
  EXPECT_EQ(monitors[0].Bounds, (Rect{0, 0, 2560, 1440}));
  ASSERT_TRUE(manager.LayoutScreens(monitors));
  const std::shared_ptr<Screen> second = manager.GetPrimary();
  EXPECT_NE(first, second);
  // Had the first layout written into the caller's list, this one would divide 1707 by 1.5 again
  // and give 1138.
  EXPECT_EQ(second->Bounds, (Rect{0, 0, 1707, 960}));

  monitors[0].ScaleFactor = 2.0F;
  ASSERT_TRUE(manager.LayoutScreens(monitors));
  EXPECT_EQ(manager.GetPrimary()->Bounds, (Rect{0, 0, 1280, 720}));
  // Code still holding a record from an earlier layout keeps seeing consistent values, here those
  // of scale 1.5, while the manager already serves scale 2.
  EXPECT_EQ(second->Bounds, (Rect{0, 0, 1707, 960}));
}

TEST(ScreenManager, QueriesByIDAndIndex) {
  ScreenManager manager;
  // The primary comes second on purpose: the list keeps the order it was given, sorted neither by
  // ID nor primary first.
  ASSERT_TRUE(manager.LayoutScreens(
      {monitor("7", 1920, 0, 1920, 1080, 1.0F), monitor("5", 0, 0, 1920, 1080, 1.0F, true)}));
  EXPECT_EQ(manager.GetPrimary()->ID, "5");
  EXPECT_EQ(manager.GetByID("7"), manager.GetAll()[0]);
  EXPECT_EQ(manager.GetByID("8"), nullptr);
  EXPECT_EQ(manager.GetByIndex(0)->ID, "7");
  EXPECT_EQ(manager.GetByIndex(1)->ID, "5");
  EXPECT_EQ(manager.GetByIndex(2), nullptr);
  // The index is signed, so both ends need a range check.
  EXPECT_EQ(manager.GetByIndex(-1), nullptr);
}

TEST(ScreenManager, WithoutALayoutNothingIsFoundAndNothingConverts) {
  // A manager without a layout is a valid state to query, but callers must be ready for null from
  // the searches.
  ScreenManager manager;
  EXPECT_TRUE(manager.GetAll().empty());
  EXPECT_EQ(manager.GetPrimary(), nullptr);
  EXPECT_EQ(manager.GetByIndex(0), nullptr);
  EXPECT_EQ(manager.ScreenNearestDipPoint({1, 1}), nullptr);
  EXPECT_EQ(manager.ScreenNearestPhysicalPoint({1, 1}), nullptr);
  EXPECT_EQ(manager.ScreenNearestDipRect({0, 0, 10, 10}), nullptr);
  EXPECT_EQ(manager.ScreenNearestPhysicalRect({0, 0, 10, 10}), nullptr);
  EXPECT_EQ(manager.DipToPhysicalPoint({3, 4}), (Point{3, 4}));
  EXPECT_EQ(manager.PhysicalToDipPoint({3, 4}), (Point{3, 4}));
  EXPECT_EQ(manager.DipToPhysicalRect({1, 2, 3, 4}), (Rect{1, 2, 3, 4}));
  EXPECT_EQ(manager.PhysicalToDipRect({1, 2, 3, 4}), (Rect{1, 2, 3, 4}));
}

TEST(ScreenConversion, EdgesMapOntoEdges) {
  ScreenManager manager;
  ASSERT_TRUE(manager.LayoutScreens({monitor("1", 0, 0, 2560, 1440, 1.75F, true)}));
  const Screen& s = *manager.GetPrimary();
  // Asserted because the cases below are computed from it: 2560 / 1.75 = 1462.86 and 1440 / 1.75 =
  // 822.86, both rounded up.
  ASSERT_EQ(s.Bounds, (Rect{0, 0, 1463, 823}));
  struct pointCase {
    const char* name;
    Point dip;
    bool isStart;
    Point physical;
  };
  // The rounded-up width makes plain scaling miss the edges: 1463 * 1.75 = 2560.25 and 1462 * 1.75
  // = 2558.5, yet they must land on 2560 and 2559. Inner points simply scale, as in 700 * 1.75 =
  // 1225.
  const pointCase cases[] = {
      {"last DIP pixel", {1462, 822}, true, {2559, 1439}},
      {"far edge", {1463, 823}, false, {2560, 1440}},
      {"inner", {700, 400}, true, {1225, 700}},
      {"origin", {0, 0}, true, {0, 0}},
  };
  for (const pointCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.dipToPhysicalPoint(c.dip, c.isStart), c.physical);
    // Running each case backwards as well requires the two conversions to undo each other at these
    // points.
    EXPECT_EQ(s.physicalToDipPoint(c.physical, c.isStart), c.dip);
  }
  // Without the edge rule the last pixel would land one short, and back one past.
  EXPECT_EQ(s.dipToPhysicalPoint({1462, 0}, false).X, 2558);
  // 2559 / 1.75 = 1462.29 rounds up to 1463, which is one past the last DIP column.
  EXPECT_EQ(s.physicalToDipPoint({2559, 0}, false).X, 1463);

  EXPECT_EQ(manager.DipToPhysicalRect(s.Bounds), s.PhysicalBounds);
  EXPECT_EQ(manager.PhysicalToDipRect(s.PhysicalBounds), s.Bounds);
  EXPECT_EQ(manager.DipToPhysicalRect({700, 400, 100, 100}), (Rect{1225, 700, 175, 175}));
}

TEST(ScreenConversion, ThroughTheScreenThePointLiesOn) {
  ScreenManager manager;
  ASSERT_TRUE(manager.LayoutScreens(
      {monitor("1", 0, 0, 1920, 1080, 1.0F, true), monitor("2", 1920, 0, 2560, 1440, 1.5F)}));
  // Scaling counts from the screen's own origin: 700 * 1.5 = 1050 past 1920. Scaled from the
  // desktop origin, 2620 would wrongly become 3930.
  EXPECT_EQ(manager.DipToPhysicalPoint({1920 + 700, 10}), (Point{1920 + 1050, 15}));
  EXPECT_EQ(manager.PhysicalToDipPoint({1920 + 1050, 15}), (Point{1920 + 700, 10}));
  EXPECT_EQ(manager.DipToPhysicalPoint({100, 10}), (Point{100, 10}));
  EXPECT_EQ(manager.DipToPhysicalRect({1920 + 100, 100, 200, 100}),
            (Rect{1920 + 150, 150, 300, 150}));
  EXPECT_EQ(manager.PhysicalToDipRect({1920 + 150, 150, 300, 150}),
            (Rect{1920 + 100, 100, 200, 100}));
}

TEST(ScreenSearch, PointsFallBackToThePrimary) {
  ScreenManager manager;
  // With the primary second in the list, a fallback to the first screen would not pass for a
  // fallback to the primary.
  ASSERT_TRUE(manager.LayoutScreens(
      {monitor("2", 1920, 0, 2560, 1440, 1.5F), monitor("1", 0, 0, 1920, 1080, 1.0F, true)}));
  EXPECT_EQ(manager.ScreenNearestDipPoint({2000, 900})->ID, "2");
  // Inside the second screen physically, but below its DIP bounds.
  EXPECT_EQ(manager.ScreenNearestDipPoint({2000, 1000})->ID, "1");
  EXPECT_EQ(manager.ScreenNearestPhysicalPoint({2000, 1000})->ID, "2");
  EXPECT_EQ(manager.ScreenNearestDipPoint({-5, -5})->ID, "1");
  // The second screen is nearer to this point, yet the primary is returned: points outside every
  // screen are not matched by distance, unlike rectangles.
  EXPECT_EQ(manager.ScreenNearestPhysicalPoint({99999, 0})->ID, "1");
  // Outside every screen nothing is scaled: the primary is at scale 1.
  EXPECT_EQ(manager.DipToPhysicalPoint({-5, -5}), (Point{-5, -5}));
}

TEST(ScreenSearch, RectanglesGoToTheLargestOverlapElseTheNearest) {
  const Screen primary = monitor("1", 0, 0, 1920, 1080, 1.0F, true);
  const Screen right = monitor("2", 1920, 0, 2560, 1440, 1.0F);
  struct rectCase {
    const char* name;
    Rect rect;
    std::string primaryFirst;
    std::string rightFirst;
  };
  // The first rectangle has 120 columns on the primary and 180 on the right screen. The one at
  // 5000 is 520 from the right screen's edge at 4480 but 3080 from the primary's. The last has 100
  // columns on each, so only there does list order decide.
  const rectCase cases[] = {
      {"more on the right", {1800, 100, 300, 100}, "2", "2"},
      {"more on the primary", {1000, 100, 1000, 100}, "1", "1"},
      {"nearest, none overlapped", {5000, 0, 100, 100}, "2", "2"},
      {"nearest above the primary", {100, -500, 100, 100}, "1", "1"},
      {"equal overlap: the earlier screen", {1820, 100, 200, 100}, "1", "2"},
  };
  ScreenManager primaryFirst;
  ASSERT_TRUE(primaryFirst.LayoutScreens({primary, right}));
  ScreenManager rightFirst;
  ASSERT_TRUE(rightFirst.LayoutScreens({right, primary}));
  for (const rectCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(primaryFirst.ScreenNearestPhysicalRect(c.rect)->ID, c.primaryFirst);
    EXPECT_EQ(rightFirst.ScreenNearestPhysicalRect(c.rect)->ID, c.rightFirst);
    // At scale 1 everywhere the DIP layout is the physical one.
    EXPECT_EQ(primaryFirst.ScreenNearestDipRect(c.rect)->ID, c.primaryFirst);
  }
}

TEST(ScreenSearch, ADipRectangleIsCheckedAgainstWhereItLandsPhysically) {
  // The lone screen keeps its physical place in DIP, so the primary's DIP layout ends long before
  // it while its physical one reaches it.
  ScreenManager manager;
  ASSERT_TRUE(manager.LayoutScreens(
      {monitor("1", 0, 0, 3840, 2160, 2.0F, true), monitor("2", 5000, 0, 1920, 1080, 1.0F)}));
  // In DIP the primary ends at 1920, 580 short of this rectangle, while the other screen starts
  // 2400 beyond its right edge at 2600.
  const Rect rect{2500, 0, 100, 100};
  // In DIP the primary is nearer, but through it the rectangle lies on the other screen.
  EXPECT_EQ(manager.GetPrimary()->dipToPhysicalRect(rect), (Rect{5000, 0, 200, 200}));
  EXPECT_EQ(manager.ScreenNearestDipRect(rect)->ID, "2");
  // Converted through the second screen, at scale 1 with equal DIP and physical origins, the
  // rectangle is unchanged; through the primary it would double.
  EXPECT_EQ(manager.DipToPhysicalRect(rect), rect);
  // Where both agree the first answer stands.
  EXPECT_EQ(manager.ScreenNearestDipRect({100, 100, 100, 100})->ID, "1");
}

TEST(ScreenJson, KeysAreTheFieldNames) {
  Screen s = monitor("65537", -1920, 0, 1920, 1080, 1.1F, false, Rect{-1920, 0, 1920, 1040});
  nlohmann::json j = s;
  const nlohmann::json want = {
      {"ID", "65537"},
      {"Name", "\\\\.\\DISPLAY65537"},
      {"ScaleFactor", 1.1},
      {"X", -1920},
      {"Y", 0},
      {"Size", {{"Width", 1920}, {"Height", 1080}}},
      {"Bounds", {{"X", -1920}, {"Y", 0}, {"Width", 1920}, {"Height", 1080}}},
      {"PhysicalBounds", {{"X", -1920}, {"Y", 0}, {"Width", 1920}, {"Height", 1080}}},
      {"WorkArea", {{"X", -1920}, {"Y", 0}, {"Width", 1920}, {"Height", 1040}}},
      {"PhysicalWorkArea", {{"X", -1920}, {"Y", 0}, {"Width", 1920}, {"Height", 1040}}},
      {"IsPrimary", false},
      {"Rotation", 0.0},
  };
  // The expected 1.1 is a double, so a float merely widened to 64 bits, about 1.10000002, would
  // already fail here.
  EXPECT_EQ(j, want) << j.dump();
  // The scale reads as written, not as its 64-bit neighbour.
  EXPECT_NE(j.dump().find("\"ScaleFactor\":1.1,"), std::string::npos) << j.dump();
  EXPECT_EQ(nlohmann::json(Point{1, 2}), (nlohmann::json{{"X", 1}, {"Y", 2}}));
}

TEST(ScreenManager, ListQueriesRunBesideLayouts) {
  ScreenManager manager;
  const std::vector<Screen> one = {monitor("1", 0, 0, 1920, 1080, 1.0F, true)};
  const std::vector<Screen> two = {monitor("1", 0, 0, 1920, 1080, 1.0F, true),
                                   monitor("2", 1920, 0, 2560, 1440, 1.5F)};
  ASSERT_TRUE(manager.LayoutScreens(one));
  std::atomic<bool> stop{false};
  // Readers count bad observations instead of asserting, and the main thread judges the total
  // after joining them.
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const auto all = manager.GetAll();
        // The list and the primary come from separate calls and may belong to different layouts,
        // so only the primary's presence is checked, not that it is in this list.
        if (all.empty() || all.size() > 2 || manager.GetPrimary() == nullptr) ++torn;
        // A width of 2560 here would mean a record became visible before its layout finished.
        // Indexing is fine because `all` is the reader's own copy of the list.
        if (all.size() == 2 && all[1]->Bounds.Width != 1707) ++torn;
        (void)manager.GetByIndex(1);
        (void)manager.ScreenNearestPhysicalRect({2000, 0, 10, 10});
      }
    });
  }
  // Alternating two screens and one makes the list grow and shrink under the readers.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(manager.LayoutScreens(i % 2 == 0 ? two : one));
  // Must come before the joins, since the readers loop until they see it.
  stop.store(true);
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST(RefreshKoravelScreens, LaysOutWhatThePlatformReportsOnTheMainThread) {
  testing::runningApp r({});
  // Before Run there is no main thread to do it on.
  Result<> early = r.app->RefreshKoravelScreens();
  ASSERT_FALSE(early);
  EXPECT_TRUE(errs::Is(early.error(), ErrMainThreadUnavailable()));

  r.start();
  r.platform->setScreens(
      {monitor("1", 0, 0, 1920, 1080, 1.0F, true), monitor("2", 1920, 0, 2560, 1440, 1.5F)});
  ASSERT_TRUE(r.app->RefreshKoravelScreens());
  EXPECT_EQ(r.app->Screen.GetAll().size(), 2U);
  EXPECT_EQ(r.app->Screen.GetByID("2")->Bounds, (Rect{1920, 0, 1707, 960}));

  // An empty report makes the layout fail; its error reaches the caller and the two earlier
  // screens stay in place.
  r.platform->setScreens({});
  Result<> failed = r.app->RefreshKoravelScreens();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "screens parameter is nil or empty");
  EXPECT_EQ(r.app->Screen.GetAll().size(), 2U);
}

}  // namespace
}  // namespace fenro::application
