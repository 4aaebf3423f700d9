#pragma once

// What a webview window is made from: its creation record and the small records and enumerations
// the record is built of. The window keeps its own copy; setters update it and the native half
// reads it when it runs.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/pkg/application/screens/screen.hpp"
#include "framework/pkg/events/events.hpp"

namespace fenro::application {

class Window;
class Menu;

// Plain integers, as pages and stored settings send them.
using WindowState = int;  // 0 normal, 1 minimised, 2 maximised, 3 fullscreen
namespace WindowStates {
inline constexpr WindowState Normal = 0;
inline constexpr WindowState Minimised = 1;
inline constexpr WindowState Maximised = 2;
inline constexpr WindowState Fullscreen = 3;
}  // namespace WindowStates

using WindowStartPosition = int;  // 0 centred; any other value: placed at X, Y
inline constexpr WindowStartPosition WindowCentered = 0;
inline constexpr WindowStartPosition WindowXY = 1;

using BackgroundType = int;  // 0 solid, 1 transparent, 2 translucent
using ButtonState = int;     // 0 enabled, 1 disabled, 2 hidden
inline constexpr ButtonState ButtonEnabled = 0;
inline constexpr ButtonState ButtonDisabled = 1;
inline constexpr ButtonState ButtonHidden = 2;
using Theme = int;  // 0 follows the system, 1 dark, 2 light

// 0 microphone, 1 camera, 2 geolocation, 3 notifications, 4 clipboard read.
using PermissionType = std::uint8_t;
// Taken as the browser's permission state: 0 default, 1 allow, 2 deny.
using Permission = std::uint8_t;
using CoreWebView2PermissionKind = std::uint32_t;
using CoreWebView2PermissionState = std::uint32_t;
// The system backdrop type, passed to the window manager of the system as it is.
using BackdropType = std::int32_t;

struct RGBA {
  std::uint8_t Red = 0;
  std::uint8_t Green = 0;
  std::uint8_t Blue = 0;
  std::uint8_t Alpha = 0;
  friend bool operator==(const RGBA&, const RGBA&) = default;
};

// Border sizes.
struct LRTB {
  int Left = 0;
  int Right = 0;
  int Top = 0;
  int Bottom = 0;
  friend bool operator==(const LRTB&, const LRTB&) = default;
};

// An absent colour keeps the system's.
struct WindowTheme {
  std::optional<std::uint32_t> BorderColour;
  std::optional<std::uint32_t> TitleBarColour;
  std::optional<std::uint32_t> TitleTextColour;
};
struct TextTheme {
  std::optional<std::uint32_t> Text;
  std::optional<std::uint32_t> Background;
};
struct MenuBarTheme {
  std::shared_ptr<TextTheme> Default;
  std::shared_ptr<TextTheme> Hover;
  std::shared_ptr<TextTheme> Selected;
};
struct ThemeSettings {
  std::shared_ptr<WindowTheme> DarkModeActive;
  std::shared_ptr<WindowTheme> DarkModeInactive;
  std::shared_ptr<WindowTheme> LightModeActive;
  std::shared_ptr<WindowTheme> LightModeInactive;
  std::shared_ptr<MenuBarTheme> DarkModeMenuBar;
  std::shared_ptr<MenuBarTheme> LightModeMenuBar;
};

struct WindowsWindow {
  application::BackdropType BackdropType = 0;
  bool DisableIcon = false;
  application::Theme Theme = 0;
  std::shared_ptr<ThemeSettings> CustomTheme;
  bool DisableFramelessWindowDecorations = false;
  std::vector<std::uint8_t> WindowMask;
  bool WindowMaskDraggable = false;
  bool NonClientRegionSupport = false;
  bool WebView2CompositionHosting = false;
  // 50 when 0, set when the window runs.
  std::uint16_t WindowDidMoveDebounceMS = 0;
  // Absent: the default mapping of the platform. A present map replaces it, even when empty.
  std::optional<events::WindowEventMapping> EventMapping;
  bool HiddenOnTaskbar = false;
  bool EnableSwipeGestures = false;
  // The window's menu bar; with UseApplicationMenu and none here, the application menu.
  std::shared_ptr<application::Menu> Menu;
  // The window never has a menu bar.
  bool DisableMenu = false;
  // Applied after the window's Permissions: a kind set in both takes this value.
  std::map<CoreWebView2PermissionKind, CoreWebView2PermissionState> Permissions;
  // When non-zero, the extended style used instead of the computed one.
  int ExStyle = 0;
  bool GeneralAutofillEnabled = false;
  bool PasswordAutosaveEnabled = false;
};

using windowKeyBindingCallback = std::function<void(const std::shared_ptr<Window>&)>;

struct WebviewWindowOptions {
  // "window-<id>" when empty.
  std::string Name;
  std::string Title;
  // Device-independent pixels; 800 by 600 when 0.
  int Width = 0;
  int Height = 0;
  bool AlwaysOnTop = false;
  // "/" when empty; used when HTML is empty.
  std::string URL;
  bool DisableResize = false;
  bool Frameless = false;
  // 0 on a side: no limit on that side.
  int MinWidth = 0;
  int MinHeight = 0;
  int MaxWidth = 0;
  int MaxHeight = 0;
  WindowState StartState = 0;
  application::BackgroundType BackgroundType = 0;
  RGBA BackgroundColour;
  // When non-empty the page is this markup instead of URL.
  std::string HTML;
  // Accept "fenro:event:emit:<name>" from the page, and give inline HTML the event shim.
  bool AllowSimpleEventEmit = false;
  // Run at the start of every document.
  std::string JS;
  // Added to an HTML page once its document is loaded.
  std::string CSS;
  WindowStartPosition InitialPosition = 0;
  int X = 0;
  int Y = 0;
  // The screen to centre on or to position relative to.
  std::shared_ptr<application::Screen> Screen;
  bool Hidden = false;
  double Zoom = 0;
  bool ZoomControlEnabled = false;
  bool EnableFileDrop = false;
  std::map<PermissionType, Permission> Permissions;
  bool OpenInspectorOnStartup = false;
  WindowsWindow Windows;
  ButtonState MinimiseButtonState = 0;
  ButtonState MaximiseButtonState = 0;
  ButtonState CloseButtonState = 0;
  // Stored; has no effect on Windows.
  ButtonState FullscreenButtonState = 0;
  // Not read: the page's developer tools are always disabled.
  bool DevToolsEnabled = false;
  bool DefaultContextMenuDisabled = false;
  std::map<std::string, windowKeyBindingCallback> KeyBindings;
  bool IgnoreMouseEvents = false;
  bool ContentProtectionEnabled = false;
  bool HideOnFocusLost = false;
  bool HideOnEscape = false;
  bool UseApplicationMenu = false;
};

}  // namespace fenro::application
