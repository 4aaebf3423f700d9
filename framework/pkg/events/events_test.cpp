/*
 * Guards the event numbers, their texts and the default mappings against accidental change. The
 * expected values are mostly written out as literals, because comparing a constant only with
 * itself would let a renumbering pass. The tests work from both sides: one walks the whole number
 * range and checks the text table, another goes through the constants and checks that each leads
 * to its own text. The mapping tests then compare the complete maps and use JSEvent to confirm
 * which group the source and target numbers belong to.
 */
#include "framework/pkg/events/events.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fenro::events {
namespace {

// The numbers the desktop client registers listeners for.
TEST(Events, NumbersTheClientReliesOn) {
  // Holds the constant and the literal number separately, so that a failure shows which of the two
  // sides moved.
  struct Case {
    std::uint64_t constant;
    std::uint64_t number;
    std::string_view text;
  };
  const Case cases[] = {
      {Common::ApplicationStarted, 1025, "common:ApplicationStarted"},
      {Common::SystemDidWake, 1028, "common:SystemDidWake"},
      {Common::WindowClosing, 1030, "common:WindowClosing"},
      {Common::WindowDidMove, 1031, "common:WindowDidMove"},
      {Common::WindowDidResize, 1032, "common:WindowDidResize"},
      {Common::WindowMaximise, 1039, "common:WindowMaximise"},
      {Common::WindowMinimise, 1040, "common:WindowMinimise"},
      {Common::WindowRuntimeReady, 1043, "common:WindowRuntimeReady"},
      {Common::WindowUnMaximise, 1046, "common:WindowUnMaximise"},
      {Common::WindowUnMinimise, 1047, "common:WindowUnMinimise"},
      {Windows::WebViewNavigationCompleted, 1208, "windows:WebViewNavigationCompleted"},
      {Linux::WindowLoadFinished, 1064, "linux:WindowLoadFinished"},
      {Mac::WebViewDidFinishNavigation, 1115, "mac:WebViewDidFinishNavigation"},
  };
  for (const auto& c : cases) {
    // Catches a renumbered constant.
    EXPECT_EQ(c.constant, c.number) << c.text;
    // Looks up the literal, not the constant, so a wrong table entry is reported even when the
    // constant has moved with it.
    EXPECT_EQ(JSEvent(c.number), c.text);
  }
}

// Checks both edges of the table from either side. 1023 and 0 matter because subtracting 1024 from
// them wraps round in unsigned arithmetic, and the largest 64-bit value because it must not be cut
// down to a valid index.
TEST(Events, JSEventGivesEmptyTextOutsideTheTable) {
  const std::map<std::uint64_t, std::string_view> cases = {
      {0, ""},
      {1023, ""},
      {1024, "common:ApplicationOpenedWithFile"},
      {1291, "common:LowMemory"},
      {1292, ""},
      {std::numeric_limits<std::uint64_t>::max(), ""},
  };
  for (const auto& [id, text] : cases) EXPECT_EQ(JSEvent(id), text) << id;
}

// Every number has its own text, and the platform word of each number's group is the one the
// number space assigns to it.
TEST(Events, TableCoversTheNumberSpaceByPlatform) {
  // Both ends are inclusive, so a group of one number has first equal to last, as 1267 has.
  struct Range {
    std::uint64_t first;
    std::uint64_t last;
    std::string_view platform;
  };
  // Listed in ascending order without gaps. A platform may appear more than once: mac, ios,
  // android and common each have two separate runs.
  const Range ranges[] = {
      {1024, 1051, "common"},  {1052, 1064, "linux"}, {1065, 1200, "mac"},
      {1201, 1244, "windows"}, {1245, 1266, "ios"},   {1267, 1267, "mac"},
      {1268, 1276, "android"}, {1277, 1281, "ios"},   {1282, 1286, "android"},
      {1287, 1291, "common"},
  };
  // Fatal, because the loop below indexes the table directly with numbers up to 1291, which is
  // index 267.
  ASSERT_EQ(eventNameTable.size(), 268u);
  // Collects the texts seen so far. The views point at the table's text, which outlives the test,
  // so nothing has to be copied.
  std::set<std::string_view> seen;
  // The number the next range has to start with.
  std::uint64_t next = 1024;
  for (const auto& r : ranges) {
    // Checks the list of ranges itself: a gap or an overlap would leave numbers untested or test
    // them twice. After 1024 to 1051, for example, the next range must start at 1052.
    ASSERT_EQ(r.first, next);
    for (std::uint64_t id = r.first; id <= r.last; ++id) {
      const std::string_view text = JSEvent(id);
      // Ties the function to the table: 1024 must give index 0, and 1291 index 267.
      EXPECT_EQ(text, eventNameTable[id - 1024]);
      const auto colon = text.find(':');
      // Has to stop the test: without a colon the position is npos, npos + 1 wraps to 0, and the
      // check for a name behind the colon would pass for any text that is not empty.
      ASSERT_NE(colon, std::string_view::npos) << id;
      EXPECT_EQ(text.substr(0, colon), r.platform) << id;
      // Rejects a text that ends at its colon, such as "mac:" with no event name.
      EXPECT_GT(text.size(), colon + 1) << id;
      // The second member of the result of insert is false when the text is already in the set,
      // which means two numbers share it.
      EXPECT_TRUE(seen.insert(text).second) << "duplicate text " << text;
    }
    // The end is inclusive, so the following range begins one further on.
    next = r.last + 1;
  }
  // Shows that the ranges reached the end of the number space, 1291, and did not merely fit
  // together.
  EXPECT_EQ(next, 1292u);
  // With one insertion per number, 268 different texts also mean that no number was skipped.
  EXPECT_EQ(seen.size(), 268u);
}

// The three texts differ only in their platform word. A lookup that ignored the prefix would
// confuse them, and only the common one has a constant to compare with.
TEST(Events, ThemeChangedIsThreeDistinctEvents) {
  EXPECT_EQ(JSEvent(1279), "ios:ThemeChanged");
  EXPECT_EQ(JSEvent(1284), "android:ThemeChanged");
  EXPECT_EQ(JSEvent(1027), "common:ThemeChanged");
  EXPECT_EQ(Common::ThemeChanged, 1027u);
}

// Each constant's value is the number whose text is its platform word and its own name.
TEST(Events, EveryConstantNamesItsOwnEntry) {
  // The platform word is kept next to the full text so that the cases can be counted per platform
  // at the end.
  struct Case {
    std::uint64_t value;
    std::string_view platform;
    std::string_view text;
  };
// Builds the value and the expected text from one name, so the two cannot drift apart through a
// typing error. EVENT(Linux, "linux", WindowFocusIn) becomes Linux::WindowFocusIn, "linux" and
// "linux:WindowFocusIn": #name turns the name into a string literal, and adjacent literals are
// joined. The word is passed separately because it is written differently from the namespace.
#define EVENT(set, word, name)      \
  Case {                            \
    set::name, word, word ":" #name \
  }
  // Constants cannot be listed by the language, so this table is kept by hand. A new constant
  // needs a line here and a higher total below.
  const std::vector<Case> cases = {
      EVENT(Common, "common", ApplicationOpenedWithFile),
      EVENT(Common, "common", ApplicationStarted),
      EVENT(Common, "common", ApplicationLaunchedWithUrl),
      EVENT(Common, "common", ThemeChanged),
      EVENT(Common, "common", SystemDidWake),
      EVENT(Common, "common", SystemWillSleep),
      EVENT(Common, "common", WindowClosing),
      EVENT(Common, "common", WindowDidMove),
      EVENT(Common, "common", WindowDidResize),
      EVENT(Common, "common", WindowDPIChanged),
      EVENT(Common, "common", WindowFilesDropped),
      EVENT(Common, "common", WindowFocus),
      EVENT(Common, "common", WindowFullscreen),
      EVENT(Common, "common", WindowHide),
      EVENT(Common, "common", WindowLostFocus),
      EVENT(Common, "common", WindowMaximise),
      EVENT(Common, "common", WindowMinimise),
      EVENT(Common, "common", WindowToggleFrameless),
      EVENT(Common, "common", WindowRestore),
      EVENT(Common, "common", WindowRuntimeReady),
      EVENT(Common, "common", WindowShow),
      EVENT(Common, "common", WindowUnFullscreen),
      EVENT(Common, "common", WindowUnMaximise),
      EVENT(Common, "common", WindowUnMinimise),
      EVENT(Common, "common", WindowZoom),
      EVENT(Common, "common", WindowZoomIn),
      EVENT(Common, "common", WindowZoomOut),
      EVENT(Common, "common", WindowZoomReset),
      EVENT(Linux, "linux", ApplicationStartup),
      EVENT(Linux, "linux", SystemDidWake),
      EVENT(Linux, "linux", SystemThemeChanged),
      EVENT(Linux, "linux", SystemWillSleep),
      EVENT(Linux, "linux", WindowDeleteEvent),
      EVENT(Linux, "linux", WindowDidMove),
      EVENT(Linux, "linux", WindowDidResize),
      EVENT(Linux, "linux", WindowFocusIn),
      EVENT(Linux, "linux", WindowFocusOut),
      EVENT(Linux, "linux", WindowLoadStarted),
      EVENT(Linux, "linux", WindowLoadRedirected),
      EVENT(Linux, "linux", WindowLoadCommitted),
      EVENT(Linux, "linux", WindowLoadFinished),
      EVENT(Mac, "mac", ApplicationDidBecomeActive),
      EVENT(Mac, "mac", ApplicationDidChangeBackingProperties),
      EVENT(Mac, "mac", ApplicationDidChangeEffectiveAppearance),
      EVENT(Mac, "mac", ApplicationDidChangeIcon),
      EVENT(Mac, "mac", ApplicationDidChangeOcclusionState),
      EVENT(Mac, "mac", ApplicationDidChangeScreenParameters),
      EVENT(Mac, "mac", ApplicationDidChangeStatusBarFrame),
      EVENT(Mac, "mac", ApplicationDidChangeStatusBarOrientation),
      EVENT(Mac, "mac", ApplicationDidChangeTheme),
      EVENT(Mac, "mac", ApplicationDidFinishLaunching),
      EVENT(Mac, "mac", ApplicationDidHide),
      EVENT(Mac, "mac", ApplicationDidResignActive),
      EVENT(Mac, "mac", ApplicationDidUnhide),
      EVENT(Mac, "mac", ApplicationDidUpdate),
      EVENT(Mac, "mac", ApplicationDidWake),
      EVENT(Mac, "mac", ApplicationScreensDidSleep),
      EVENT(Mac, "mac", ApplicationScreensDidWake),
      EVENT(Mac, "mac", ApplicationShouldHandleReopen),
      EVENT(Mac, "mac", ApplicationWillBecomeActive),
      EVENT(Mac, "mac", ApplicationWillFinishLaunching),
      EVENT(Mac, "mac", ApplicationWillHide),
      EVENT(Mac, "mac", ApplicationWillResignActive),
      EVENT(Mac, "mac", ApplicationWillSleep),
      EVENT(Mac, "mac", ApplicationWillTerminate),
      EVENT(Mac, "mac", ApplicationWillUnhide),
      EVENT(Mac, "mac", ApplicationWillUpdate),
      EVENT(Mac, "mac", MenuDidAddItem),
      EVENT(Mac, "mac", MenuDidBeginTracking),
      EVENT(Mac, "mac", MenuDidClose),
      EVENT(Mac, "mac", MenuDidDisplayItem),
      EVENT(Mac, "mac", MenuDidEndTracking),
      EVENT(Mac, "mac", MenuDidHighlightItem),
      EVENT(Mac, "mac", MenuDidOpen),
      EVENT(Mac, "mac", MenuDidPopUp),
      EVENT(Mac, "mac", MenuDidRemoveItem),
      EVENT(Mac, "mac", MenuDidSendAction),
      EVENT(Mac, "mac", MenuDidSendActionToItem),
      EVENT(Mac, "mac", MenuDidUpdate),
      EVENT(Mac, "mac", MenuWillAddItem),
      EVENT(Mac, "mac", MenuWillBeginTracking),
      EVENT(Mac, "mac", MenuWillDisplayItem),
      EVENT(Mac, "mac", MenuWillEndTracking),
      EVENT(Mac, "mac", MenuWillHighlightItem),
      EVENT(Mac, "mac", MenuWillOpen),
      EVENT(Mac, "mac", MenuWillPopUp),
      EVENT(Mac, "mac", MenuWillRemoveItem),
      EVENT(Mac, "mac", MenuWillSendAction),
      EVENT(Mac, "mac", MenuWillSendActionToItem),
      EVENT(Mac, "mac", MenuWillUpdate),
      EVENT(Mac, "mac", WebViewDidCommitNavigation),
      EVENT(Mac, "mac", WebViewDidFinishNavigation),
      EVENT(Mac, "mac", WebViewDidReceiveServerRedirectForProvisionalNavigation),
      EVENT(Mac, "mac", WebViewDidStartProvisionalNavigation),
      EVENT(Mac, "mac", WindowDidBecomeKey),
      EVENT(Mac, "mac", WindowDidBecomeMain),
      EVENT(Mac, "mac", WindowDidBeginSheet),
      EVENT(Mac, "mac", WindowDidChangeAlpha),
      EVENT(Mac, "mac", WindowDidChangeBackingLocation),
      EVENT(Mac, "mac", WindowDidChangeBackingProperties),
      EVENT(Mac, "mac", WindowDidChangeCollectionBehavior),
      EVENT(Mac, "mac", WindowDidChangeEffectiveAppearance),
      EVENT(Mac, "mac", WindowDidChangeOcclusionState),
      EVENT(Mac, "mac", WindowDidChangeOrderingMode),
      EVENT(Mac, "mac", WindowDidChangeScreen),
      EVENT(Mac, "mac", WindowDidChangeScreenParameters),
      EVENT(Mac, "mac", WindowDidChangeScreenProfile),
      EVENT(Mac, "mac", WindowDidChangeScreenSpace),
      EVENT(Mac, "mac", WindowDidChangeScreenSpaceProperties),
      EVENT(Mac, "mac", WindowDidChangeSharingType),
      EVENT(Mac, "mac", WindowDidChangeSpace),
      EVENT(Mac, "mac", WindowDidChangeSpaceOrderingMode),
      EVENT(Mac, "mac", WindowDidChangeTitle),
      EVENT(Mac, "mac", WindowDidChangeToolbar),
      EVENT(Mac, "mac", WindowDidDeminiaturize),
      EVENT(Mac, "mac", WindowDidEndSheet),
      EVENT(Mac, "mac", WindowDidEnterFullScreen),
      EVENT(Mac, "mac", WindowDidEnterVersionBrowser),
      EVENT(Mac, "mac", WindowDidExitFullScreen),
      EVENT(Mac, "mac", WindowDidExitVersionBrowser),
      EVENT(Mac, "mac", WindowDidExpose),
      EVENT(Mac, "mac", WindowDidFocus),
      EVENT(Mac, "mac", WindowDidMiniaturize),
      EVENT(Mac, "mac", WindowDidMove),
      EVENT(Mac, "mac", WindowDidOrderOffScreen),
      EVENT(Mac, "mac", WindowDidOrderOnScreen),
      EVENT(Mac, "mac", WindowDidResignKey),
      EVENT(Mac, "mac", WindowDidResignMain),
      EVENT(Mac, "mac", WindowDidResize),
      EVENT(Mac, "mac", WindowDidUpdate),
      EVENT(Mac, "mac", WindowDidUpdateAlpha),
      EVENT(Mac, "mac", WindowDidUpdateCollectionBehavior),
      EVENT(Mac, "mac", WindowDidUpdateCollectionProperties),
      EVENT(Mac, "mac", WindowDidUpdateShadow),
      EVENT(Mac, "mac", WindowDidUpdateTitle),
      EVENT(Mac, "mac", WindowDidUpdateToolbar),
      EVENT(Mac, "mac", WindowDidZoom),
      EVENT(Mac, "mac", WindowFileDraggingEntered),
      EVENT(Mac, "mac", WindowFileDraggingExited),
      EVENT(Mac, "mac", WindowFileDraggingPerformed),
      EVENT(Mac, "mac", WindowHide),
      EVENT(Mac, "mac", WindowMaximise),
      EVENT(Mac, "mac", WindowUnMaximise),
      EVENT(Mac, "mac", WindowMinimise),
      EVENT(Mac, "mac", WindowUnMinimise),
      EVENT(Mac, "mac", WindowShouldClose),
      EVENT(Mac, "mac", WindowShow),
      EVENT(Mac, "mac", WindowWillBecomeKey),
      EVENT(Mac, "mac", WindowWillBecomeMain),
      EVENT(Mac, "mac", WindowWillBeginSheet),
      EVENT(Mac, "mac", WindowWillChangeOrderingMode),
      EVENT(Mac, "mac", WindowWillClose),
      EVENT(Mac, "mac", WindowWillDeminiaturize),
      EVENT(Mac, "mac", WindowWillEnterFullScreen),
      EVENT(Mac, "mac", WindowWillEnterVersionBrowser),
      EVENT(Mac, "mac", WindowWillExitFullScreen),
      EVENT(Mac, "mac", WindowWillExitVersionBrowser),
      EVENT(Mac, "mac", WindowWillFocus),
      EVENT(Mac, "mac", WindowWillMiniaturize),
      EVENT(Mac, "mac", WindowWillMove),
      EVENT(Mac, "mac", WindowWillOrderOffScreen),
      EVENT(Mac, "mac", WindowWillOrderOnScreen),
      EVENT(Mac, "mac", WindowWillResignMain),
      EVENT(Mac, "mac", WindowWillResize),
      EVENT(Mac, "mac", WindowWillUnfocus),
      EVENT(Mac, "mac", WindowWillUpdate),
      EVENT(Mac, "mac", WindowWillUpdateAlpha),
      EVENT(Mac, "mac", WindowWillUpdateCollectionBehavior),
      EVENT(Mac, "mac", WindowWillUpdateCollectionProperties),
      EVENT(Mac, "mac", WindowWillUpdateShadow),
      EVENT(Mac, "mac", WindowWillUpdateTitle),
      EVENT(Mac, "mac", WindowWillUpdateToolbar),
      EVENT(Mac, "mac", WindowWillUpdateVisibility),
      EVENT(Mac, "mac", WindowWillUseStandardFrame),
      EVENT(Mac, "mac", WindowZoomIn),
      EVENT(Mac, "mac", WindowZoomOut),
      EVENT(Mac, "mac", WindowZoomReset),
      EVENT(Windows, "windows", APMPowerSettingChange),
      EVENT(Windows, "windows", APMPowerStatusChange),
      EVENT(Windows, "windows", APMResumeAutomatic),
      EVENT(Windows, "windows", APMResumeSuspend),
      EVENT(Windows, "windows", APMSuspend),
      EVENT(Windows, "windows", ApplicationStarted),
      EVENT(Windows, "windows", SystemThemeChanged),
      EVENT(Windows, "windows", WebViewNavigationCompleted),
      EVENT(Windows, "windows", WindowActive),
      EVENT(Windows, "windows", WindowBackgroundErase),
      EVENT(Windows, "windows", WindowClickActive),
      EVENT(Windows, "windows", WindowClosing),
      EVENT(Windows, "windows", WindowDidMove),
      EVENT(Windows, "windows", WindowDidResize),
      EVENT(Windows, "windows", WindowDPIChanged),
      EVENT(Windows, "windows", WindowDragDrop),
      EVENT(Windows, "windows", WindowDragEnter),
      EVENT(Windows, "windows", WindowDragLeave),
      EVENT(Windows, "windows", WindowDragOver),
      EVENT(Windows, "windows", WindowEndMove),
      EVENT(Windows, "windows", WindowEndResize),
      EVENT(Windows, "windows", WindowFullscreen),
      EVENT(Windows, "windows", WindowHide),
      EVENT(Windows, "windows", WindowInactive),
      EVENT(Windows, "windows", WindowKeyDown),
      EVENT(Windows, "windows", WindowKeyUp),
      EVENT(Windows, "windows", WindowKillFocus),
      EVENT(Windows, "windows", WindowNonClientHit),
      EVENT(Windows, "windows", WindowNonClientMouseDown),
      EVENT(Windows, "windows", WindowNonClientMouseLeave),
      EVENT(Windows, "windows", WindowNonClientMouseMove),
      EVENT(Windows, "windows", WindowNonClientMouseUp),
      EVENT(Windows, "windows", WindowPaint),
      EVENT(Windows, "windows", WindowRestore),
      EVENT(Windows, "windows", WindowSetFocus),
      EVENT(Windows, "windows", WindowShow),
      EVENT(Windows, "windows", WindowStartMove),
      EVENT(Windows, "windows", WindowStartResize),
      EVENT(Windows, "windows", WindowUnFullscreen),
      EVENT(Windows, "windows", WindowZOrderChanged),
      EVENT(Windows, "windows", WindowMinimise),
      EVENT(Windows, "windows", WindowUnMinimise),
      EVENT(Windows, "windows", WindowMaximise),
      EVENT(Windows, "windows", WindowUnMaximise),
      EVENT(Mac, "mac", WebViewWebContentProcessDidTerminate),
      EVENT(Common, "common", BatteryChanged),
      EVENT(Common, "common", NetworkChanged),
      EVENT(Common, "common", ScreenLocked),
      EVENT(Common, "common", ScreenUnlocked),
      EVENT(Common, "common", LowMemory),
  };
#undef EVENT
  // Counts the lines per platform, since a constant missing from the table would otherwise go
  // unnoticed.
  std::map<std::string_view, int> perPlatform;
  for (const auto& c : cases) {
    // Finds a constant whose value belongs to another event, as after swapping two numbers.
    EXPECT_EQ(JSEvent(c.value), c.text) << c.value;
    // A platform seen for the first time starts at zero, because operator[] creates the missing
    // entry.
    ++perPlatform[c.platform];
  }
  // The totals follow from the number ranges: common has 28 + 5, linux 13, mac 136 + 1 for the
  // separate 1267, and windows 44. Together that is 227; the other 41 of the 268 numbers are the
  // ios and android events without constants.
  const std::map<std::string_view, int> expected = {
      {"common", 33}, {"linux", 13}, {"mac", 137}, {"windows", 44}};
  EXPECT_EQ(perPlatform, expected);
}

// Spells the pairs out as numbers, so that changing a constant cannot change the expectation along
// with it.
TEST(Events, DefaultWindowEventMappingPairs) {
  // Several sources may share one target, as 1209, 1211 and 1235 all give 1035, but a map allows
  // one target for each source. The mapping therefore cannot be inverted to find the platform
  // event behind a common one.
  const std::map<std::string, WindowEventMapping, std::less<>> expected = {
      {"windows",
       {{1209, 1035},
        {1211, 1035},
        {1212, 1030},
        {1213, 1031},
        {1214, 1032},
        {1215, 1033},
        {1222, 1036},
        {1223, 1037},
        {1224, 1038},
        {1227, 1038},
        {1234, 1042},
        {1235, 1035},
        {1236, 1044},
        {1239, 1045},
        {1241, 1040},
        {1242, 1047},
        {1243, 1039},
        {1244, 1046}}},
      {"darwin",
       {{1118, 1035},
        {1138, 1047},
        {1140, 1036},
        {1142, 1045},
        {1146, 1040},
        {1147, 1031},
        {1150, 1038},
        {1152, 1032},
        {1160, 1039},
        {1164, 1037},
        {1165, 1039},
        {1166, 1046},
        {1169, 1030},
        {1170, 1044},
        {1198, 1049},
        {1199, 1050},
        {1200, 1051}}},
      {"linux",
       {{1056, 1030}, {1057, 1031}, {1058, 1032}, {1059, 1035}, {1060, 1038}, {1064, 1044}}},
  };
  const auto& mapping = DefaultWindowEventMapping();
  // Compares whole maps, so an extra pair or an extra platform fails just as a missing one does.
  EXPECT_EQ(mapping, expected);
  // The sizes also guard the literal table above: a map initialiser drops a repeated source number
  // without any message, which would leave fewer pairs than were written.
  EXPECT_EQ(mapping.at("windows").size(), 18u);
  EXPECT_EQ(mapping.at("darwin").size(), 17u);
  EXPECT_EQ(mapping.at("linux").size(), 6u);

  // One activation may raise both; each must reach common:WindowFocus.
  EXPECT_EQ(mapping.at("windows").at(Windows::WindowClickActive), Common::WindowFocus);
  EXPECT_EQ(mapping.at("windows").at(Windows::WindowSetFocus), Common::WindowFocus);
}

// A mapping turns a platform's own window events into common window events, never anything else.
TEST(Events, WindowMappingsGoFromPlatformToCommonWindowEvents) {
  // Joins the two spellings of each platform: the mapping is keyed by "darwin", while the event
  // texts say "mac". The prefix goes on to "Window" so that application events and web view events
  // such as 1208 are refused as sources.
  const std::map<std::string_view, std::string_view> sourcePrefix = {
      {"windows", "windows:Window"}, {"darwin", "mac:Window"}, {"linux", "linux:Window"}};
  // Checks the rule by the texts instead of fixed pairs, so it also holds for pairs added later.
  for (const auto& [platform, pairs] : DefaultWindowEventMapping()) {
    // Must come before the call to at() below, which throws for an unknown key. A newly mapped
    // platform needs a prefix in the map above.
    ASSERT_TRUE(sourcePrefix.contains(platform)) << platform;
    for (const auto& [from, to] : pairs) {
      // Finds a source taken from another platform's set. The names overlap, so this is an easy
      // slip: Mac::WindowDidMove is 1147 and Windows::WindowDidMove is 1213.
      EXPECT_TRUE(JSEvent(from).starts_with(sourcePrefix.at(platform))) << from;
      // The target must belong to the common set, or a listener registered for common events would
      // never be reached. It must also be a window event, which the types cannot enforce because
      // both are the same integer.
      EXPECT_TRUE(JSEvent(to).starts_with("common:Window")) << from << " -> " << to;
    }
  }
}

// Application events have a single flat map without a platform key, as all of its sources are
// Windows events.
TEST(Events, ApplicationEventMapping) {
  // In order: automatic resume to SystemDidWake, suspend to SystemWillSleep, application start to
  // ApplicationStarted, and system theme change to ThemeChanged.
  const std::map<ApplicationEventType, ApplicationEventType> expected = {
      {1203, 1028}, {1205, 1029}, {1206, 1025}, {1207, 1027}};
  const auto& mapping = applicationEventMapping();
  EXPECT_EQ(mapping, expected);
  for (const auto& [from, to] : mapping) {
    // The prefix stops at the colon here, because the sources include power events whose names
    // start with "APM" as well as application and system events.
    EXPECT_TRUE(JSEvent(from).starts_with("windows:")) << from;
    EXPECT_TRUE(JSEvent(to).starts_with("common:")) << to;
  }
  // Only an automatic resume means the system woke; the other power events have no twin.
  for (const ApplicationEventType id :
       {Windows::APMPowerSettingChange, Windows::APMPowerStatusChange, Windows::APMResumeSuspend}) {
    // The comparison above already excludes these three; naming them keeps the reason visible if
    // the expected pairs are ever extended. Adding APMResumeSuspend, for instance, could make one
    // wake reach listeners twice.
    EXPECT_FALSE(mapping.contains(id)) << id;
  }
}

}  // namespace
}  // namespace fenro::events
