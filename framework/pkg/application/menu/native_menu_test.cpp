/*
 * Checks the menu decisions as tables of inputs and expected values, with rows placed on both
 * sides of each threshold so that an off-by-one shows. Those tests call plain functions and need
 * no window or application. The last test is different: it starts an application with a window and
 * sends one key chord through the menu, window and application bindings, waiting for callbacks
 * that may finish after the key has been processed.
 */
#include "framework/pkg/application/menu/native_menu.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application {
namespace {

TEST(NativeMenu, ItemTextShowsTheAcceleratorAfterATab) {
  auto undo = NewMenuItem("Undo");
  EXPECT_EQ(nativemenu::itemText(*undo), "Undo");
  undo->SetAccelerator("CmdOrCtrl+z");
  EXPECT_EQ(nativemenu::itemText(*undo), "Undo\tCtrl+Z");
  auto zoomIn = NewMenuItem("Zoom In");
  // The plus key is spelled as a word because the plus sign separates the parts; in the text it
  // becomes the sign itself, hence the double plus.
  zoomIn->SetAccelerator("CmdOrCtrl+plus");
  EXPECT_EQ(nativemenu::itemText(*zoomIn), "Zoom In\tCtrl++");
}

TEST(NativeMenu, PopupsOpenAboveTheirPointAndKeepClearOfTheRightEdge) {
  constexpr std::int32_t right = 1280;
  struct row {
    std::int32_t x;
    bool contextMenu;
    nativemenu::popupPlacement placed;
  };
  // With the edge at 1280, 1080 is the last x left alone and 1081 the first moved, to 1270. The
  // flags show that the bottom alignment depends only on the menu kind. The row at -500 shows that
  // a negative x is kept as it is, with no clamping on the left.
  const row rows[] = {
      {right - 200, false, {nativemenu::kBottomAlign, right - 200}},
      {right - 199, false, {nativemenu::kBottomAlign | nativemenu::kRightAlign, right - 10}},
      {right - 200, true, {0, right - 200}},
      {right - 199, true, {nativemenu::kRightAlign, right - 10}},
      {-500, true, {0, -500}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.x);
    EXPECT_EQ(nativemenu::placePopup(r.x, right, r.contextMenu), r.placed);
  }
}

TEST(NativeMenu, PagePointsAreZoomedRoundedAndScaledByTheWindowsDPI) {
  struct row {
    std::int64_t x, y;
    double zoom;
    unsigned dpi;
    std::pair<std::int32_t, std::int32_t> client;
  };
  // The first row traces as 100 * 1.25 = 125, then 125 * 144 / 96 = 187.5, cut to 187; 40 becomes
  // 50 and then 75. In the last row the zoomed x is still within the limit, and doubling it for
  // 192 DPI is what passes 2^30, so the second clamp is exercised; its y lands exactly on the
  // limit.
  const row rows[] = {
      {100, 40, 1.25, 144, {187, 75}},
      // 62.5 rounds up, then 18000 / 96 and 9072 / 96 truncate.
      {100, 50, 1.25, 144, {187, 94}},
      // A zoom the webview could not report counts as 1.
      {10, 20, 0, 96, {10, 20}},
      {10, 20, -1, 192, {20, 40}},
      // Halves away from zero on the negative side too.
      {-3, 1, 0.5, 96, {-2, 1}},
      {10, 20, std::numeric_limits<double>::quiet_NaN(), 96, {10, 20}},
      // A page may name any point: the far ones are held, not overflowed.
      {std::numeric_limits<std::int64_t>::max(),
       std::numeric_limits<std::int64_t>::min(),
       1.25,
       144,
       {1 << 30, -(1 << 30)}},
      {(std::int64_t{1} << 30) - 1, 1 << 29, 1, 192, {1 << 30, 1 << 30}},
  };
  for (const row& r : rows) {
    // The pair is turned into text first, since a standard pair has no stream operator for the
    // trace to use.
    SCOPED_TRACE(::testing::PrintToString(std::pair{r.x, r.y}));
    EXPECT_EQ(nativemenu::contextMenuClientPoint(r.x, r.y, r.zoom, r.dpi), r.client);
  }
}

// Covers both sources of colours: the built-in dark set when the options give nothing, and the
// options' own for the mode asked for. Selected is never set and Hover has only a text colour, so
// a missing part and a missing colour within a part are both tested.
TEST(NativeMenu, MenuBarColoursComeFromTheOptionsForTheMode) {
  WebviewWindowOptions plain;
  ASSERT_TRUE(nativemenu::menuBarThemeFor(plain, true).has_value());
  EXPECT_EQ(nativemenu::menuBarThemeFor(plain, true)->Colours, w32::builtInDarkMenuBar());
  EXPECT_FALSE(nativemenu::menuBarThemeFor(plain, false).has_value());

  WebviewWindowOptions custom;
  custom.Windows.CustomTheme = std::make_shared<ThemeSettings>();
  auto light = std::make_shared<MenuBarTheme>();
  light->Default = std::make_shared<TextTheme>(TextTheme{.Text = 0x000001, .Background = 0x000002});
  light->Hover = std::make_shared<TextTheme>(TextTheme{.Text = 0x000003, .Background = {}});
  custom.Windows.CustomTheme->LightModeMenuBar = light;
  const std::optional<nativemenu::menuBarChoice> got = nativemenu::menuBarThemeFor(custom, false);
  // Stops the test here if there is no choice, because the lines below dereference it.
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Colours.TitleBarBackground, 0x000002u);
  EXPECT_EQ(got->Colours.MenuBarBackground, 0x000002u);
  EXPECT_EQ(got->Colours.TitleBarText, 0x000001u);
  EXPECT_EQ(got->Colours.MenuHoverText, 0x000003u);
  // Absent parts stay unset, for the theme's defaults to fill.
  EXPECT_FALSE(got->Colours.MenuHoverBackground.has_value());
  EXPECT_FALSE(got->Colours.MenuSelectedText.has_value());
  // Without a dark one, dark mode gets the built-in colours.
  ASSERT_TRUE(nativemenu::menuBarThemeFor(custom, true).has_value());
  EXPECT_EQ(nativemenu::menuBarThemeFor(custom, true)->Colours, w32::builtInDarkMenuBar());
}

// The custom themes here are empty objects, which shows that the presence of a theme for the mode
// decides the message, not the colours in it. A theme for the other mode has no effect: dark falls
// back to the built-in one and light to none.
TEST(NativeMenu, TheWindowSaysWhichMenuBarThemeItSets) {
  WebviewWindowOptions plain;
  WebviewWindowOptions lightOnly;
  lightOnly.Windows.CustomTheme = std::make_shared<ThemeSettings>();
  lightOnly.Windows.CustomTheme->LightModeMenuBar = std::make_shared<MenuBarTheme>();
  WebviewWindowOptions darkOnly;
  darkOnly.Windows.CustomTheme = std::make_shared<ThemeSettings>();
  darkOnly.Windows.CustomTheme->DarkModeMenuBar = std::make_shared<MenuBarTheme>();
  struct row {
    const char* name;
    // Held by reference, so the options above must outlive the table.
    const WebviewWindowOptions& options;
    bool dark;
    std::optional<std::string> message;
  };
  const row rows[] = {
      {"plain, dark", plain, true, "Setting default dark menubar theme"},
      {"plain, light", plain, false, std::nullopt},
      {"custom light, light", lightOnly, false, "Setting custom light menubar theme"},
      {"custom light, dark", lightOnly, true, "Setting default dark menubar theme"},
      {"custom dark, dark", darkOnly, true, "Setting custom dark menubar theme"},
      {"custom dark, light", darkOnly, false, std::nullopt},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::optional<nativemenu::menuBarChoice> got =
        nativemenu::menuBarThemeFor(r.options, r.dark);
    // Maps an absent choice to an absent message, so one comparison checks both whether there is a
    // theme and what it says.
    EXPECT_EQ(got ? std::optional(got->Message) : std::nullopt, r.message);
  }
}

TEST(NativeMenu, TheMenusOwnFormIsAPopupOfBarSubmenusNumberedFromOneWithoutCheckMarks) {
  using nativemenu::menuBuilder;
  struct row {
    const char* name;
    menuBuilder builder;
    bool popupMenu, popupSubmenus;
    // The rows spell out 0x8400 rather than use the constant, so changing the base of the command
    // ids fails here.
    std::int64_t commandBase;
    bool keepsCheckMarks, unbindsHiddenOnlyWithCallback;
  };
  const row rows[] = {
      {"menu bar", menuBuilder::menuBar, false, false, 0x8400, true, false},
      {"popup", menuBuilder::popup, true, true, 0x8400, true, false},
      {"the menu's own", menuBuilder::menuCounterpart, true, false, 0, false, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const nativemenu::builderRules rules = nativemenu::rulesOf(r.builder);
    EXPECT_EQ(rules.popupMenu, r.popupMenu);
    EXPECT_EQ(rules.popupSubmenus, r.popupSubmenus);
    EXPECT_EQ(rules.commandBase, r.commandBase);
    EXPECT_EQ(rules.keepsCheckMarks, r.keepsCheckMarks);
    EXPECT_EQ(rules.unbindsHiddenOnlyWithCallback, r.unbindsHiddenOnlyWithCallback);
  }
}

// Binds the same chord at three levels and then takes the menu's binding away. The counters tell
// which level ran, and as each is checked for exactly 1, a press that reached two levels would
// show.
TEST(NativeMenu, AMenuBindingOfAWindowWinsOverItsAndTheApplicationsKeyBindings) {
  auto errors = std::make_shared<testing::errorLog>();
  testing::savedFactories saved;
  testing::runningApp running(testing::reportingTo(errors));
  App& app = *running.app;
  // Atomic because the callbacks may run on another thread while the test polls the counts.
  std::atomic<int> windowCalls{0};
  std::atomic<int> appCalls{0};
  app.KeyBinding.Add("Ctrl+K", [&](const std::shared_ptr<Window>&) { ++appCalls; });
  auto window = NewWindow(app, testing::named("bound"));
  // Registered in lower case but pressed as "Ctrl+K" below, so the match must not depend on the
  // case of the text.
  window->RegisterKeyBinding("ctrl+k", [&](const std::shared_ptr<Window>&) { ++windowCalls; });

  auto menu = NewMenu();
  auto item = menu->AddCheckbox("Keep", false);
  std::atomic<int> clicks{0};
  item->OnClick([&](const Context& context) {
    // The box starts unchecked, so seeing it checked here means the click changed the state before
    // the callback ran.
    EXPECT_TRUE(context.IsChecked());
    ++clicks;
  });
  window->addMenuBinding("Ctrl+K", item);
  EXPECT_TRUE(window->processKeyBinding("Ctrl+K"));
  EXPECT_TRUE(testing::eventually([&] { return clicks.load() == 1; }));
  EXPECT_TRUE(item->Checked());

  // Unbound, the text falls through to the window's own binding, then the application's.
  window->removeMenuBinding("Ctrl+K");
  EXPECT_TRUE(window->processKeyBinding("Ctrl+K"));
  EXPECT_TRUE(testing::eventually([&] { return windowCalls.load() == 1; }));
  // Asks the application's bindings directly, with no window. The count of 1 right after it also
  // shows that neither press sent through the window had reached this level.
  EXPECT_TRUE(app.KeyBinding.Process("Ctrl+K", nullptr));
  EXPECT_EQ(appCalls.load(), 1);
  // Still 1 from the first press: the removed menu binding did not run again.
  EXPECT_EQ(clicks.load(), 1);
  EXPECT_TRUE(errors->get().empty());
}

}  // namespace
}  // namespace fenro::application
