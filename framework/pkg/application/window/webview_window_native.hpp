#pragma once

// The decisions of the Windows webview window that need no system: styles from the options, the
// frameless client area, hit testing of resize borders and page-declared regions, browser
// arguments, permission kinds, the document-start script, key texts and zoom steps. Portable, so
// that cases Wine cannot show (another DPI, a second monitor) are tested from tables.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/application/screens/screen.hpp"
#include "framework/pkg/application/window/webview_window_impl.hpp"
#include "framework/pkg/application/window/webview_window_options.hpp"

namespace fenro::application::nativewindow {

// Hit-test codes, as the system numbers them.
inline constexpr int htNowhere = 0;
inline constexpr int htClient = 1;
inline constexpr int htCaption = 2;
inline constexpr int htSysMenu = 3;
inline constexpr int htMinButton = 8;
inline constexpr int htMaxButton = 9;
inline constexpr int htLeft = 10;
inline constexpr int htRight = 11;
inline constexpr int htTop = 12;
inline constexpr int htTopLeft = 13;
inline constexpr int htTopRight = 14;
inline constexpr int htBottom = 15;
inline constexpr int htBottomLeft = 16;
inline constexpr int htBottomRight = 17;
inline constexpr int htClose = 20;

// The extended style a new window gets from its options.
[[nodiscard]] std::uint32_t creationExStyle(const WebviewWindowOptions& options);

// The hit-test code of a page region kind, 0 for an unknown kind.
[[nodiscard]] int regionHitCode(std::string_view kind);
// The hit-test code of a page cursor name of a resize edge, 0 (nowhere) for an unknown name.
[[nodiscard]] int resizeEdgeHitCode(std::string_view edge);

// The resize border under a point relative to the window's top-left corner, 0 for none.
[[nodiscard]] int resizeBorderHit(std::int64_t x, std::int64_t y, std::int64_t width,
                                  std::int64_t height, int borderWidth, int borderHeight);

// The code of the last declared region of a known kind that holds the client point, 0 for none.
[[nodiscard]] int regionHitTest(const std::vector<nonClientHitTestRegion>& regions, std::int64_t x,
                                std::int64_t y);

// The client rectangle of a maximised frameless window on `screen` (physical pixels), within the
// options' maximum size.
[[nodiscard]] Rect maximisedFramelessClient(const Screen& screen, int maxWidth, int maxHeight);

// A size in device-independent units at the given DPI (96 is 100 %), truncated.
[[nodiscard]] int scaleWithDPI(int value, unsigned dpi);

// The browser arguments: the disabled features (the smart-screen check first), the enabled ones
// when there are any, then the application's own arguments.
[[nodiscard]] std::vector<std::string> browserArguments(
    const std::vector<std::string>& disabledFeatures,
    const std::vector<std::string>& enabledFeatures,
    const std::vector<std::string>& additionalArguments);

// The webview's permission kind of a framework permission type.
[[nodiscard]] CoreWebView2PermissionKind webviewPermissionKind(PermissionType type);

// The script run at every document of a window that shows HTML: its JS, then the CSS injected when
// the document has loaded.
[[nodiscard]] std::string documentStartScript(const std::string& js, const std::string& css);

// The script that puts the window's flags into a page after each completed navigation.
[[nodiscard]] std::string navigationFlagsScript(std::string bootstrap, bool enableFileDrop,
                                                bool nonClientRegionTracking);

// The pressed modifiers of a key press.
struct keyModifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
};
// The accelerator text of a virtual key with modifiers; none for a key without a name. A modifier
// key alone gives the modifiers only.
[[nodiscard]] std::optional<std::string> keyBindingText(unsigned virtualKey, keyModifiers held);

// Zoom steps; the factor never goes below 1.
[[nodiscard]] double zoomedIn(double current);
[[nodiscard]] double zoomedOut(double current);
[[nodiscard]] double clampedZoom(double factor);

// A position relative to the screen's work area, and back.
[[nodiscard]] std::pair<int, int> relativeToWorkArea(const Screen& screen, int x, int y);
[[nodiscard]] std::pair<int, int> absoluteFromWorkArea(const Screen& screen, int x, int y);
// The top-left corner that centres a window of `width` x `height` in the screen's work area.
[[nodiscard]] std::pair<int, int> centredInWorkArea(const Screen& screen, int width, int height);

// A document quoted as a script string literal with backslash escapes.
[[nodiscard]] std::string quotedScriptText(std::string_view text);

}  // namespace fenro::application::nativewindow
