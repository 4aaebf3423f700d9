// The Windows window's decisions from tables, on every system: the cases Wine cannot show (another
// DPI, a second monitor, composition hosting's hit tests) are decided here.

#include "framework/pkg/application/window/webview_window_native.hpp"

#include <gtest/gtest.h>

namespace fenro::application::nativewindow {
namespace {

TEST(NativeWindowStyles, ExtendedStyleFromTheOptions) {
  struct row {
    const char* name;
    void (*set)(WebviewWindowOptions&);
    std::uint32_t want;
  };
  // The wanted values are plain numbers, so a wrong constant in the code under test shows up here.
  // 0x210000 is 0x10000 | 0x200000 and 0x90020 is 0x10000 | 0x80020.
  const row rows[] = {
      {"solid", [](WebviewWindowOptions&) {}, 0x10000 | 0x40000},
      {"on top", [](WebviewWindowOptions& o) { o.AlwaysOnTop = true; }, 0x10000 | 0x8 | 0x40000},
      {"hidden on taskbar", [](WebviewWindowOptions& o) { o.Windows.HiddenOnTaskbar = true; },
       0x10000 | 0x80},
      {"transparent", [](WebviewWindowOptions& o) { o.BackgroundType = 1; }, 0x210000 | 0x40000},
      {"translucent ignoring the mouse",
       [](WebviewWindowOptions& o) {
         o.BackgroundType = 2;
         o.IgnoreMouseEvents = true;
       },
       0x90020 | 0x40000},
      // The option replaces everything, topmost included.
      {"own style",
       [](WebviewWindowOptions& o) {
         o.AlwaysOnTop = true;
         o.Windows.ExStyle = 0x10000;
       },
       0x10000},
  };
  for (const row& r : rows) {
    WebviewWindowOptions o;
    r.set(o);
    EXPECT_EQ(creationExStyle(o), r.want) << r.name;
  }
}

TEST(NativeWindowHitTest, ResizeBordersCornersFirst) {
  // With 8-pixel bands the right one starts at 100 - 8 = 92 and the bottom one at 80 - 8 = 72, so
  // (91, 71) just escapes both, while (92, 40) and (50, 72) are on their first pixels.
  struct row {
    std::int64_t x, y;
    int want;
  };
  // A 100 x 80 window with 8-pixel bands.
  const row rows[] = {
      {0, 0, htTopLeft}, {99, 0, htTopRight}, {0, 79, htBottomLeft}, {99, 79, htBottomRight},
      {50, 0, htTop},    {50, 72, htBottom},  {0, 40, htLeft},       {92, 40, htRight},
      {50, 40, 0},       {91, 71, 0},         {100, 40, 0},          {-1, 40, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(resizeBorderHit(r.x, r.y, 100, 80, 8, 8), r.want) << r.x << "," << r.y;
  }
  // Borders are at least one pixel; an empty window has none.
  EXPECT_EQ(resizeBorderHit(0, 5, 100, 80, 0, 0), htLeft);
  // A zero size is turned away before the bands are looked at, whatever the border.
  EXPECT_EQ(resizeBorderHit(0, 0, 0, 0, 8, 8), 0);
}

TEST(NativeWindowHitTest, TheLastDeclaredRegionOfAKnownKindWins) {
  // The order matters: close overlaps caption and is declared after it, and the unknown region
  // covers both but is skipped.
  const std::vector<nonClientHitTestRegion> regions = {
      {"caption", 0, 0, 200, 30},
      {"close", 170, 0, 200, 30},
      {"unknown", 0, 0, 200, 30},
      {"minimize", 110, 0, 140, 30},
  };
  struct row {
    std::int64_t x, y;
    int want;
  };
  const row rows[] = {
      {180, 10, htClose},                    // the overlap: declared later
      {10, 10, htCaption},                   // the unknown region above it is skipped
      {120, 29, htMinButton}, {120, 30, 0},  // bottom and right are outside
      {200, 10, 0},
  };
  for (const row& r : rows) EXPECT_EQ(regionHitTest(regions, r.x, r.y), r.want) << r.x;
  EXPECT_EQ(regionHitTest({}, 10, 10), 0);
}

TEST(NativeWindowHitTest, ResizeEdgeNames) {
  EXPECT_EQ(resizeEdgeHitCode("se-resize"), htBottomRight);
  EXPECT_EQ(resizeEdgeHitCode("nw-resize"), htTopLeft);
  EXPECT_EQ(resizeEdgeHitCode("n-resize"), htTop);
  EXPECT_EQ(resizeEdgeHitCode("diagonal"), htNowhere);
  EXPECT_EQ(regionHitCode("maximize"), htMaxButton);
  // Names are compared exactly, so a capital letter makes the kind unknown.
  EXPECT_EQ(regionHitCode("Caption"), 0);
}

TEST(NativeWindowGeometry, MaximisedFramelessWindowKeepsItsMaximumSize) {
  Screen screen;
  screen.ScaleFactor = 1.5F;
  screen.PhysicalWorkArea = Rect{1920, 0, 2880, 1560};
  // 800 x 1.5 = 1200 limits the width; height 0 sets no limit and keeps 1560. The corner stays at
  // 1920.
  EXPECT_EQ(maximisedFramelessClient(screen, 800, 0), (Rect{1920, 0, 1200, 1560}));
  EXPECT_EQ(maximisedFramelessClient(screen, 0, 0), screen.PhysicalWorkArea);
  // The limits come to 6000 x 3000 pixels, more than the work area, which then wins.
  EXPECT_EQ(maximisedFramelessClient(screen, 4000, 2000), screen.PhysicalWorkArea);
}

TEST(NativeWindowGeometry, LimitsScaleWithTheDPI) {
  EXPECT_EQ(scaleWithDPI(400, 144), 600);
  EXPECT_EQ(scaleWithDPI(0, 144), 0);
  // 333 x 120 / 96 is 416.25.
  EXPECT_EQ(scaleWithDPI(333, 120), 416);  // truncated
  EXPECT_EQ(scaleWithDPI(400, 96), 400);
}

TEST(NativeWindowGeometry, PositionsRelativeToTheWorkAreaGoBothWays) {
  // A second monitor to the right, its taskbar on the left.
  Screen s;
  s.X = 1920;
  s.Y = 0;
  // The taskbar takes 60 units: the work area starts at 1980 and is 1280 - 60 = 1220 wide.
  s.Bounds = Rect{1920, 0, 1280, 1024};
  s.WorkArea = Rect{1980, 0, 1220, 1024};
  auto rel = relativeToWorkArea(s, 2100, 50);
  EXPECT_EQ(rel, (std::pair{120, 50}));
  // The way back: 120 + 1920 + 1980 - 1920 = 2100.
  EXPECT_EQ(absoluteFromWorkArea(s, rel.first, rel.second), (std::pair{2100, 50}));
  // 1980 + (1220 - 220) / 2 = 2480 and (1024 - 24) / 2 = 500.
  EXPECT_EQ(centredInWorkArea(s, 220, 24), (std::pair{2480, 500}));
}

TEST(NativeWindowHosting, BrowserArguments) {
  // Without enabled features there is no --enable-features switch at all.
  EXPECT_EQ(browserArguments({}, {}, {}),
            (std::vector<std::string>{"--disable-features=msSmartScreenProtection"}));
  // Feature names lose their duplicates and keep the order of first mention, with the built-in
  // name moved to the front; the application's own arguments pass through with duplicates.
  EXPECT_EQ(browserArguments({"A", "msSmartScreenProtection", "B", "A"}, {"X", "Y", "X"},
                             {"--lang=de", "--lang=de"}),
            (std::vector<std::string>{"--disable-features=msSmartScreenProtection,A,B",
                                      "--enable-features=X,Y", "--lang=de", "--lang=de"}));
}

TEST(NativeWindowHosting, PermissionKinds) {
  const std::pair<PermissionType, CoreWebView2PermissionKind> rows[] = {
      {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 6}, {5, 0}, {200, 0}};
  // 5 and 200 are types outside the table, which give 0. The cast prints the type as a number.
  for (auto [type, kind] : rows) EXPECT_EQ(webviewPermissionKind(type), kind) << int(type);
}

TEST(NativeWindowHosting, DocumentStartScript) {
  EXPECT_EQ(documentStartScript("", ""), "");
  EXPECT_EQ(documentStartScript("a();", ""), "a();");
  const std::string script = documentStartScript("", "body{font:\"x\"}");
  // rfind from position 0 matches at the very start or not at all.
  EXPECT_EQ(script.rfind("; addEventListener(\"DOMContentLoaded\"", 0), 0u) << script;
  EXPECT_NE(script.find("innerHTML=\"body{font:\\\"x\\\"}\""), std::string::npos) << script;
}

TEST(NativeWindowHosting, FlagsFollowTheBootstrap) {
  // fmt writes the flags as the words true and false, which the script needs.
  EXPECT_EQ(navigationFlagsScript("boot;", true, false),
            "boot;window._fenro.flags.enableFileDrop = true; "
            "window._fenro.flags.nonClientRegionTracking = false;");
}

TEST(NativeWindowKeys, AcceleratorTexts) {
  struct row {
    unsigned key;
    keyModifiers held;
    std::optional<std::string> want;
  };
  // Keys are Windows virtual-key codes: 0x73 is F4, 0x41 is A, 0x1B is Escape and 17 is Control.
  const row rows[] = {
      {0x73, {.alt = true}, "Alt+F4"},
      {0x41, {.control = true, .shift = true}, "Ctrl+Shift+A"},
      {0x1B, {}, "ESCAPE"},
      {17, {.control = true}, "Ctrl"},  // a modifier alone
      // A VkKeyScan answer with a shift state in its high byte names no key.
      {0x0131, {}, std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(keyBindingText(r.key, r.held), r.want) << r.key;
}

TEST(NativeWindowZoom, Steps) {
  EXPECT_DOUBLE_EQ(clampedZoom(0.5), 1.0);
  EXPECT_DOUBLE_EQ(clampedZoom(1.5), 1.5);
  // A full step would give 0.98, below the floor.
  EXPECT_DOUBLE_EQ(zoomedOut(1.03), 1.0);
  EXPECT_DOUBLE_EQ(zoomedOut(1.5), 1.45);
  EXPECT_DOUBLE_EQ(zoomedIn(1.0), 1.05);
  // Below the floor one step leads straight to 1.0, not to 0.25.
  EXPECT_DOUBLE_EQ(zoomedIn(0.2), 1.0);
}

TEST(NativeWindowPage, QuotedDocument) {
  // The line break must come out as a backslash and an n, since a raw one would end a script
  // string literal.
  EXPECT_EQ(quotedScriptText("<p class=\"a\">\n</p>"), "\"<p class=\\\"a\\\">\\n</p>\"");
}

}  // namespace
}  // namespace fenro::application::nativewindow
