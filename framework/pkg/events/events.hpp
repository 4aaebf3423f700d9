/*
 * Gives application and window events numbers shared by all platforms, and declares the lookups
 * from a number to its text and from a platform event to its common counterpart. A platform number
 * such as Windows::WindowClosing (1212) is looked up in the mapping for its platform and comes out
 * as Common::WindowClosing (1030). Both event types are aliases of one integer type, so the
 * compiler will not notice a window event passed as an application event. Several names occur in
 * more than one namespace with different numbers, so the namespace decides which event is meant.
 */
#pragma once

// The framework's event numbers. Application and window events share one fixed number space, 1024
// to 1291, for every platform; the desktop client and the page runtime refer to these numbers, so
// they are never renumbered. Only the common and windows events are ever raised on Windows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace fenro::events {

using ApplicationEventType = std::uint64_t;
using WindowEventType = std::uint64_t;

// One constant per event, named after the part of its text behind the colon.
namespace Common {
// The lowest number, at index 0 of eventNameTable.
inline constexpr ApplicationEventType ApplicationOpenedWithFile = 1024;
// On Windows, applicationEventMapping() leads here from Windows::ApplicationStarted (1206), which
// has the same name but another number.
inline constexpr ApplicationEventType ApplicationStarted = 1025;
inline constexpr ApplicationEventType ApplicationLaunchedWithUrl = 1026;
// Reached from Windows::SystemThemeChanged (1207). The ios and android groups have ThemeChanged
// texts of their own, at 1279 and 1284, so the part behind the colon does not identify an event by
// itself.
inline constexpr ApplicationEventType ThemeChanged = 1027;
// Reached from Windows::APMResumeAutomatic (1203) and from no other Windows power event.
inline constexpr ApplicationEventType SystemDidWake = 1028;
inline constexpr ApplicationEventType SystemWillSleep = 1029;
// The window events of this set start here and run to 1051. The platforms name their source for
// this one differently: Windows::WindowClosing, Mac::WindowShouldClose and
// Linux::WindowDeleteEvent all map to it.
inline constexpr WindowEventType WindowClosing = 1030;
inline constexpr WindowEventType WindowDidMove = 1031;
inline constexpr WindowEventType WindowDidResize = 1032;
// Only the Windows mapping has a source for this event.
inline constexpr WindowEventType WindowDPIChanged = 1033;
// No default mapping leads to this number, nor to WindowToggleFrameless, WindowRuntimeReady or
// WindowZoom. Code that wants listeners to see one of them has to raise the common number itself.
inline constexpr WindowEventType WindowFilesDropped = 1034;
// Three Windows events map here (1209, 1211 and 1235), so a listener may be called more than once
// for a single activation.
inline constexpr WindowEventType WindowFocus = 1035;
inline constexpr WindowEventType WindowFullscreen = 1036;
inline constexpr WindowEventType WindowHide = 1037;
// Two Windows events map here, WindowInactive (1224) and WindowKillFocus (1227).
inline constexpr WindowEventType WindowLostFocus = 1038;
// On macOS both WindowMaximise (1165) and WindowDidZoom (1160) map here.
inline constexpr WindowEventType WindowMaximise = 1039;
inline constexpr WindowEventType WindowMinimise = 1040;
inline constexpr WindowEventType WindowToggleFrameless = 1041;
// A separate event from WindowUnMaximise and WindowUnMinimise. Only the Windows mapping has a
// source for it, 1234.
inline constexpr WindowEventType WindowRestore = 1042;
inline constexpr WindowEventType WindowRuntimeReady = 1043;
// On Linux this comes from the page having finished loading (1064), as the Linux set has no show
// event of its own.
inline constexpr WindowEventType WindowShow = 1044;
inline constexpr WindowEventType WindowUnFullscreen = 1045;
inline constexpr WindowEventType WindowUnMaximise = 1046;
inline constexpr WindowEventType WindowUnMinimise = 1047;
// Mac::WindowDidZoom does not lead here despite its name; it maps to WindowMaximise.
inline constexpr WindowEventType WindowZoom = 1048;
// This event and the next two have sources only in the macOS mapping: 1198, 1199 and 1200.
inline constexpr WindowEventType WindowZoomIn = 1049;
inline constexpr WindowEventType WindowZoomOut = 1050;
inline constexpr WindowEventType WindowZoomReset = 1051;
// The common set goes on at 1287 because 1052 to 1286 belong to the platform groups. A test for
// common events that checks only 1024 to 1051 would miss these five.
inline constexpr ApplicationEventType BatteryChanged = 1287;
inline constexpr ApplicationEventType NetworkChanged = 1288;
inline constexpr ApplicationEventType ScreenLocked = 1289;
inline constexpr ApplicationEventType ScreenUnlocked = 1290;
// The highest number, at index 267 of eventNameTable. An event added behind it also needs a larger
// eventNameCount, a new table entry and new totals in the tests.
inline constexpr ApplicationEventType LowMemory = 1291;
}  // namespace Common

namespace Linux {
// The application events of this set, 1052 to 1055, have no entry in applicationEventMapping(),
// whose sources are all Windows events.
inline constexpr ApplicationEventType ApplicationStartup = 1052;
inline constexpr ApplicationEventType SystemDidWake = 1053;
inline constexpr ApplicationEventType SystemThemeChanged = 1054;
inline constexpr ApplicationEventType SystemWillSleep = 1055;
// Maps to Common::WindowClosing.
inline constexpr WindowEventType WindowDeleteEvent = 1056;
inline constexpr WindowEventType WindowDidMove = 1057;
inline constexpr WindowEventType WindowDidResize = 1058;
// Maps to Common::WindowFocus, and WindowFocusOut below to Common::WindowLostFocus.
inline constexpr WindowEventType WindowFocusIn = 1059;
inline constexpr WindowEventType WindowFocusOut = 1060;
inline constexpr WindowEventType WindowLoadStarted = 1061;
inline constexpr WindowEventType WindowLoadRedirected = 1062;
inline constexpr WindowEventType WindowLoadCommitted = 1063;
// The only one of the four load events with a common counterpart: it maps to Common::WindowShow.
inline constexpr WindowEventType WindowLoadFinished = 1064;
}  // namespace Linux

namespace Mac {
// The texts of this set start with "mac:", but its window mapping is stored under the key
// "darwin". Looking the mapping up by the prefix of the text would find nothing.
inline constexpr ApplicationEventType ApplicationDidBecomeActive = 1065;
inline constexpr ApplicationEventType ApplicationDidChangeBackingProperties = 1066;
inline constexpr ApplicationEventType ApplicationDidChangeEffectiveAppearance = 1067;
inline constexpr ApplicationEventType ApplicationDidChangeIcon = 1068;
inline constexpr ApplicationEventType ApplicationDidChangeOcclusionState = 1069;
inline constexpr ApplicationEventType ApplicationDidChangeScreenParameters = 1070;
inline constexpr ApplicationEventType ApplicationDidChangeStatusBarFrame = 1071;
inline constexpr ApplicationEventType ApplicationDidChangeStatusBarOrientation = 1072;
inline constexpr ApplicationEventType ApplicationDidChangeTheme = 1073;
inline constexpr ApplicationEventType ApplicationDidFinishLaunching = 1074;
inline constexpr ApplicationEventType ApplicationDidHide = 1075;
inline constexpr ApplicationEventType ApplicationDidResignActive = 1076;
inline constexpr ApplicationEventType ApplicationDidUnhide = 1077;
inline constexpr ApplicationEventType ApplicationDidUpdate = 1078;
inline constexpr ApplicationEventType ApplicationDidWake = 1079;
inline constexpr ApplicationEventType ApplicationScreensDidSleep = 1080;
inline constexpr ApplicationEventType ApplicationScreensDidWake = 1081;
inline constexpr ApplicationEventType ApplicationShouldHandleReopen = 1082;
inline constexpr ApplicationEventType ApplicationWillBecomeActive = 1083;
inline constexpr ApplicationEventType ApplicationWillFinishLaunching = 1084;
inline constexpr ApplicationEventType ApplicationWillHide = 1085;
inline constexpr ApplicationEventType ApplicationWillResignActive = 1086;
inline constexpr ApplicationEventType ApplicationWillSleep = 1087;
inline constexpr ApplicationEventType ApplicationWillTerminate = 1088;
inline constexpr ApplicationEventType ApplicationWillUnhide = 1089;
inline constexpr ApplicationEventType ApplicationWillUpdate = 1090;
// The menu events, 1091 to 1113, are typed as application events, not window events, and have no
// common counterpart.
inline constexpr ApplicationEventType MenuDidAddItem = 1091;
inline constexpr ApplicationEventType MenuDidBeginTracking = 1092;
inline constexpr ApplicationEventType MenuDidClose = 1093;
inline constexpr ApplicationEventType MenuDidDisplayItem = 1094;
inline constexpr ApplicationEventType MenuDidEndTracking = 1095;
inline constexpr ApplicationEventType MenuDidHighlightItem = 1096;
inline constexpr ApplicationEventType MenuDidOpen = 1097;
inline constexpr ApplicationEventType MenuDidPopUp = 1098;
inline constexpr ApplicationEventType MenuDidRemoveItem = 1099;
inline constexpr ApplicationEventType MenuDidSendAction = 1100;
inline constexpr ApplicationEventType MenuDidSendActionToItem = 1101;
inline constexpr ApplicationEventType MenuDidUpdate = 1102;
inline constexpr ApplicationEventType MenuWillAddItem = 1103;
inline constexpr ApplicationEventType MenuWillBeginTracking = 1104;
inline constexpr ApplicationEventType MenuWillDisplayItem = 1105;
inline constexpr ApplicationEventType MenuWillEndTracking = 1106;
inline constexpr ApplicationEventType MenuWillHighlightItem = 1107;
inline constexpr ApplicationEventType MenuWillOpen = 1108;
inline constexpr ApplicationEventType MenuWillPopUp = 1109;
inline constexpr ApplicationEventType MenuWillRemoveItem = 1110;
inline constexpr ApplicationEventType MenuWillSendAction = 1111;
inline constexpr ApplicationEventType MenuWillSendActionToItem = 1112;
inline constexpr ApplicationEventType MenuWillUpdate = 1113;
// The web view events are window events by type, yet none of them is in the default mapping, whose
// macOS sources all have names starting with "Window".
inline constexpr WindowEventType WebViewDidCommitNavigation = 1114;
inline constexpr WindowEventType WebViewDidFinishNavigation = 1115;
inline constexpr WindowEventType WebViewDidReceiveServerRedirectForProvisionalNavigation = 1116;
inline constexpr WindowEventType WebViewDidStartProvisionalNavigation = 1117;
// This is the event that maps to Common::WindowFocus. WindowDidBecomeMain (1119) and
// WindowDidFocus (1145) have no entry.
inline constexpr WindowEventType WindowDidBecomeKey = 1118;
inline constexpr WindowEventType WindowDidBecomeMain = 1119;
inline constexpr WindowEventType WindowDidBeginSheet = 1120;
inline constexpr WindowEventType WindowDidChangeAlpha = 1121;
inline constexpr WindowEventType WindowDidChangeBackingLocation = 1122;
inline constexpr WindowEventType WindowDidChangeBackingProperties = 1123;
inline constexpr WindowEventType WindowDidChangeCollectionBehavior = 1124;
inline constexpr WindowEventType WindowDidChangeEffectiveAppearance = 1125;
inline constexpr WindowEventType WindowDidChangeOcclusionState = 1126;
inline constexpr WindowEventType WindowDidChangeOrderingMode = 1127;
inline constexpr WindowEventType WindowDidChangeScreen = 1128;
inline constexpr WindowEventType WindowDidChangeScreenParameters = 1129;
inline constexpr WindowEventType WindowDidChangeScreenProfile = 1130;
inline constexpr WindowEventType WindowDidChangeScreenSpace = 1131;
inline constexpr WindowEventType WindowDidChangeScreenSpaceProperties = 1132;
inline constexpr WindowEventType WindowDidChangeSharingType = 1133;
inline constexpr WindowEventType WindowDidChangeSpace = 1134;
inline constexpr WindowEventType WindowDidChangeSpaceOrderingMode = 1135;
inline constexpr WindowEventType WindowDidChangeTitle = 1136;
inline constexpr WindowEventType WindowDidChangeToolbar = 1137;
// Maps to Common::WindowUnMinimise; its opposite, WindowDidMiniaturize (1146), maps to
// Common::WindowMinimise.
inline constexpr WindowEventType WindowDidDeminiaturize = 1138;
inline constexpr WindowEventType WindowDidEndSheet = 1139;
// The "did" events for full screen are the mapped ones: this goes to Common::WindowFullscreen and
// WindowDidExitFullScreen (1142) to Common::WindowUnFullscreen. The matching "will" events have no
// entry.
inline constexpr WindowEventType WindowDidEnterFullScreen = 1140;
inline constexpr WindowEventType WindowDidEnterVersionBrowser = 1141;
inline constexpr WindowEventType WindowDidExitFullScreen = 1142;
inline constexpr WindowEventType WindowDidExitVersionBrowser = 1143;
inline constexpr WindowEventType WindowDidExpose = 1144;
inline constexpr WindowEventType WindowDidFocus = 1145;
inline constexpr WindowEventType WindowDidMiniaturize = 1146;
inline constexpr WindowEventType WindowDidMove = 1147;
inline constexpr WindowEventType WindowDidOrderOffScreen = 1148;
inline constexpr WindowEventType WindowDidOrderOnScreen = 1149;
// Maps to Common::WindowLostFocus, the counterpart of WindowDidBecomeKey. WindowDidResignMain has
// no entry.
inline constexpr WindowEventType WindowDidResignKey = 1150;
inline constexpr WindowEventType WindowDidResignMain = 1151;
inline constexpr WindowEventType WindowDidResize = 1152;
inline constexpr WindowEventType WindowDidUpdate = 1153;
inline constexpr WindowEventType WindowDidUpdateAlpha = 1154;
inline constexpr WindowEventType WindowDidUpdateCollectionBehavior = 1155;
inline constexpr WindowEventType WindowDidUpdateCollectionProperties = 1156;
inline constexpr WindowEventType WindowDidUpdateShadow = 1157;
inline constexpr WindowEventType WindowDidUpdateTitle = 1158;
inline constexpr WindowEventType WindowDidUpdateToolbar = 1159;
// Maps to Common::WindowMaximise, not to Common::WindowZoom.
inline constexpr WindowEventType WindowDidZoom = 1160;
// None of the three dragging events is mapped to Common::WindowFilesDropped.
inline constexpr WindowEventType WindowFileDraggingEntered = 1161;
inline constexpr WindowEventType WindowFileDraggingExited = 1162;
inline constexpr WindowEventType WindowFileDraggingPerformed = 1163;
inline constexpr WindowEventType WindowHide = 1164;
inline constexpr WindowEventType WindowMaximise = 1165;
inline constexpr WindowEventType WindowUnMaximise = 1166;
// WindowMinimise and WindowUnMinimise have no entry in the default mapping, unlike the maximise
// pair above; minimising reaches the common set through 1146 and 1138.
inline constexpr WindowEventType WindowMinimise = 1167;
inline constexpr WindowEventType WindowUnMinimise = 1168;
// Maps to Common::WindowClosing, while WindowWillClose (1175) has no entry.
inline constexpr WindowEventType WindowShouldClose = 1169;
inline constexpr WindowEventType WindowShow = 1170;
inline constexpr WindowEventType WindowWillBecomeKey = 1171;
inline constexpr WindowEventType WindowWillBecomeMain = 1172;
inline constexpr WindowEventType WindowWillBeginSheet = 1173;
inline constexpr WindowEventType WindowWillChangeOrderingMode = 1174;
inline constexpr WindowEventType WindowWillClose = 1175;
inline constexpr WindowEventType WindowWillDeminiaturize = 1176;
inline constexpr WindowEventType WindowWillEnterFullScreen = 1177;
inline constexpr WindowEventType WindowWillEnterVersionBrowser = 1178;
inline constexpr WindowEventType WindowWillExitFullScreen = 1179;
inline constexpr WindowEventType WindowWillExitVersionBrowser = 1180;
inline constexpr WindowEventType WindowWillFocus = 1181;
inline constexpr WindowEventType WindowWillMiniaturize = 1182;
inline constexpr WindowEventType WindowWillMove = 1183;
inline constexpr WindowEventType WindowWillOrderOffScreen = 1184;
inline constexpr WindowEventType WindowWillOrderOnScreen = 1185;
inline constexpr WindowEventType WindowWillResignMain = 1186;
inline constexpr WindowEventType WindowWillResize = 1187;
inline constexpr WindowEventType WindowWillUnfocus = 1188;
inline constexpr WindowEventType WindowWillUpdate = 1189;
inline constexpr WindowEventType WindowWillUpdateAlpha = 1190;
inline constexpr WindowEventType WindowWillUpdateCollectionBehavior = 1191;
inline constexpr WindowEventType WindowWillUpdateCollectionProperties = 1192;
inline constexpr WindowEventType WindowWillUpdateShadow = 1193;
inline constexpr WindowEventType WindowWillUpdateTitle = 1194;
inline constexpr WindowEventType WindowWillUpdateToolbar = 1195;
inline constexpr WindowEventType WindowWillUpdateVisibility = 1196;
inline constexpr WindowEventType WindowWillUseStandardFrame = 1197;
// This and the next two map in order to 1049, 1050 and 1051 of the common set.
inline constexpr WindowEventType WindowZoomIn = 1198;
inline constexpr WindowEventType WindowZoomOut = 1199;
inline constexpr WindowEventType WindowZoomReset = 1200;
// Lies apart from the rest of its set, between the ios number 1266 and the android number 1268. A
// check of 1065 to 1200 therefore does not cover every macOS event.
inline constexpr WindowEventType WebViewWebContentProcessDidTerminate = 1267;
}  // namespace Mac

namespace Windows {
// The power events: of the five, only APMResumeAutomatic and APMSuspend are mapped to common
// events.
inline constexpr ApplicationEventType APMPowerSettingChange = 1201;
inline constexpr ApplicationEventType APMPowerStatusChange = 1202;
// Windows reports this on each wake, and adds the suspend resume below when a user is present.
// Mapping both to Common::SystemDidWake would announce one wake twice.
inline constexpr ApplicationEventType APMResumeAutomatic = 1203;
inline constexpr ApplicationEventType APMResumeSuspend = 1204;
// Maps to Common::SystemWillSleep.
inline constexpr ApplicationEventType APMSuspend = 1205;
inline constexpr ApplicationEventType ApplicationStarted = 1206;
inline constexpr ApplicationEventType SystemThemeChanged = 1207;
// A window event without a common counterpart, so a listener has to register for 1208 itself.
inline constexpr WindowEventType WebViewNavigationCompleted = 1208;
// Maps to Common::WindowFocus, as WindowClickActive and WindowSetFocus do.
inline constexpr WindowEventType WindowActive = 1209;
inline constexpr WindowEventType WindowBackgroundErase = 1210;
inline constexpr WindowEventType WindowClickActive = 1211;
inline constexpr WindowEventType WindowClosing = 1212;
inline constexpr WindowEventType WindowDidMove = 1213;
inline constexpr WindowEventType WindowDidResize = 1214;
inline constexpr WindowEventType WindowDPIChanged = 1215;
// The four drag events have no entry in the default mapping.
inline constexpr WindowEventType WindowDragDrop = 1216;
inline constexpr WindowEventType WindowDragEnter = 1217;
inline constexpr WindowEventType WindowDragLeave = 1218;
inline constexpr WindowEventType WindowDragOver = 1219;
// The start and end events for moving and resizing (1220, 1221, 1237 and 1238) are not mapped;
// only WindowDidMove and WindowDidResize have common counterparts.
inline constexpr WindowEventType WindowEndMove = 1220;
inline constexpr WindowEventType WindowEndResize = 1221;
inline constexpr WindowEventType WindowFullscreen = 1222;
inline constexpr WindowEventType WindowHide = 1223;
// Maps to Common::WindowLostFocus, as WindowKillFocus does.
inline constexpr WindowEventType WindowInactive = 1224;
inline constexpr WindowEventType WindowKeyDown = 1225;
inline constexpr WindowEventType WindowKeyUp = 1226;
inline constexpr WindowEventType WindowKillFocus = 1227;
inline constexpr WindowEventType WindowNonClientHit = 1228;
inline constexpr WindowEventType WindowNonClientMouseDown = 1229;
inline constexpr WindowEventType WindowNonClientMouseLeave = 1230;
inline constexpr WindowEventType WindowNonClientMouseMove = 1231;
inline constexpr WindowEventType WindowNonClientMouseUp = 1232;
inline constexpr WindowEventType WindowPaint = 1233;
inline constexpr WindowEventType WindowRestore = 1234;
inline constexpr WindowEventType WindowSetFocus = 1235;
inline constexpr WindowEventType WindowShow = 1236;
inline constexpr WindowEventType WindowStartMove = 1237;
inline constexpr WindowEventType WindowStartResize = 1238;
inline constexpr WindowEventType WindowUnFullscreen = 1239;
inline constexpr WindowEventType WindowZOrderChanged = 1240;
// The last four map to common events whose numbers run in another order: 1241 to 1040, 1242 to
// 1047, 1243 to 1039 and 1244 to 1046. No fixed offset leads from one set to the other.
inline constexpr WindowEventType WindowMinimise = 1241;
inline constexpr WindowEventType WindowUnMinimise = 1242;
inline constexpr WindowEventType WindowMaximise = 1243;
inline constexpr WindowEventType WindowUnMaximise = 1244;
}  // namespace Windows

// The text of every number from 1024 to 1291 ("common:WindowClosing"), at index number - 1024.
// The ios and android events have no constants; they exist only here.
inline constexpr std::size_t eventNameCount = 268;
// The extern is needed because a const object at namespace scope is otherwise private to each
// source file. The definition must supply all 268 texts, since missing ones would silently become
// empty views. Code that indexes the table directly must check the range first: the subtraction is
// unsigned, so 1023 - 1024 wraps round to a huge index.
extern const std::array<std::string_view, eventNameCount> eventNameTable;

// The text of `id`, or the empty text for a number outside the table.
[[nodiscard]] std::string_view JSEvent(std::uint64_t id);

// Platform window event -> common window event.
using WindowEventMapping = std::map<WindowEventType, WindowEventType>;

// Keyed by platform word ("windows", "darwin", "linux"); read-only.
[[nodiscard]] const std::map<std::string, WindowEventMapping, std::less<>>&
DefaultWindowEventMapping();

// Windows application event -> common application event; read-only.
[[nodiscard]] const std::map<ApplicationEventType, ApplicationEventType>& applicationEventMapping();

}  // namespace fenro::events
