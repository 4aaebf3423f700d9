/*
 * Turns window options, mouse points, key presses and page text into plain results: style bits,
 * hit-test codes, rectangles, browser arguments and script text. The functions keep no state of
 * their own, so a result depends on the arguments alone. Region names pass through regionHitCode
 * into regionHitTest, where 0 means no hit, while resizeBorderHit works from sizes only. The
 * window's methods read the live state, pass it in here and apply what comes back.
 */
#include "framework/pkg/application/window/webview_window_native.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "framework/pkg/application/keys/accelerator.hpp"

namespace fenro::application::nativewindow {

namespace {

constexpr std::uint32_t wsExTopmost = 0x8;
constexpr std::uint32_t wsExToolWindow = 0x80;
constexpr std::uint32_t wsExAppWindow = 0x40000;
constexpr std::uint32_t wsExControlParent = 0x10000;
// Two bits in one: layered (0x80000) and transparent (0x20), which together let mouse input pass
// through to the windows below.
constexpr std::uint32_t wsExLayeredTransparent = 0x80020;
constexpr std::uint32_t wsExNoRedirectionBitmap = 0x200000;

constexpr unsigned vkShift = 16;
constexpr unsigned vkControl = 17;
constexpr unsigned vkMenu = 18;
constexpr unsigned vkLWin = 91;
constexpr unsigned vkRWin = 92;

// Later duplicates dropped, the first occurrence keeps its place.
std::vector<std::string> firstOccurrences(std::vector<std::string> list) {
  std::vector<std::string> out;
  for (auto& item : list) {
    if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(std::move(item));
  }
  return out;
}

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& item : list) {
    if (!out.empty()) out += ',';
    out += item;
  }
  return out;
}

}  // namespace

std::uint32_t creationExStyle(const WebviewWindowOptions& options) {
  std::uint32_t style = wsExControlParent;
  if (options.BackgroundType != 0) {
    style |= options.IgnoreMouseEvents ? wsExLayeredTransparent : wsExNoRedirectionBitmap;
  }
  if (options.AlwaysOnTop) style |= wsExTopmost;
  style |= options.Windows.HiddenOnTaskbar ? wsExToolWindow : wsExAppWindow;
  // Assigned rather than or-ed, and last: a custom style replaces the bits gathered above, so
  // AlwaysOnTop with ExStyle 0x10000 gives 0x10000 and no topmost bit.
  if (options.Windows.ExStyle != 0) style = static_cast<std::uint32_t>(options.Windows.ExStyle);
  return style;
}

int regionHitCode(std::string_view kind) {
  if (kind == "caption") return htCaption;
  if (kind == "minimize") return htMinButton;
  if (kind == "maximize") return htMaxButton;
  if (kind == "close") return htClose;
  return 0;
}

int resizeEdgeHitCode(std::string_view edge) {
  static constexpr std::pair<std::string_view, int> edges[] = {
      {"n-resize", htTop},          {"ne-resize", htTopRight}, {"e-resize", htRight},
      {"se-resize", htBottomRight}, {"s-resize", htBottom},    {"sw-resize", htBottomLeft},
      {"w-resize", htLeft},         {"nw-resize", htTopLeft},
  };
  for (const auto& [name, code] : edges) {
    if (name == edge) return code;
  }
  return htNowhere;
}

int resizeBorderHit(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                    int borderWidth, int borderHeight) {
  // Right and bottom are exclusive: in a window 100 wide, x = 99 is inside and x = 100 is not.
  if (width <= 0 || height <= 0 || x < 0 || y < 0 || x >= width || y >= height) return 0;
  const std::int64_t bw = std::max(borderWidth, 1);
  const std::int64_t bh = std::max(borderHeight, 1);
  const bool top = y < bh;
  const bool bottom = y >= height - bh;
  const bool left = x < bw;
  const bool right = x >= width - bw;
  // Corners come before sides, as a corner point lies in two bands. In a window narrower than two
  // bands left beats right: width 10, band 8 and x = 5 satisfy both tests.
  if (top && left) return htTopLeft;
  if (top && right) return htTopRight;
  if (bottom && left) return htBottomLeft;
  if (bottom && right) return htBottomRight;
  if (top) return htTop;
  if (bottom) return htBottom;
  if (left) return htLeft;
  if (right) return htRight;
  return 0;
}

int regionHitTest(const std::vector<nonClientHitTestRegion>& regions, std::int64_t x,
                  std::int64_t y) {
  for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
    const int code = regionHitCode(it->Kind);
    // An unknown kind does not block the point: the search goes on to the regions declared before
    // it.
    if (code == 0) continue;
    if (it->Left <= x && x < it->Right && it->Top <= y && y < it->Bottom) return code;
  }
  return 0;
}

Rect maximisedFramelessClient(const Screen& screen, int maxWidth, int maxHeight) {
  const Rect& work = screen.PhysicalWorkArea;
  Rect client = work;
  // The limits are in device-independent units and the work area in pixels: 800 at a scale of 1.5
  // allows 1200. Below 1 means no limit. Only the size shrinks, the corner stays at the work
  // area's origin.
  if (maxWidth >= 1) {
    client.Width = std::min<std::int64_t>(
        work.Width, static_cast<std::int64_t>(std::floor(maxWidth * screen.ScaleFactor)));
  }
  if (maxHeight >= 1) {
    client.Height = std::min<std::int64_t>(
        work.Height, static_cast<std::int64_t>(std::floor(maxHeight * screen.ScaleFactor)));
  }
  return client;
}

int scaleWithDPI(int value, unsigned dpi) {
  // Widened first, as the product may overflow 32 bits and a negative value must not turn unsigned
  // beside dpi. 333 at 120 DPI gives 39960 / 96 = 416.
  return static_cast<int>(static_cast<std::int64_t>(value) * dpi / 96);
}

std::vector<std::string> browserArguments(const std::vector<std::string>& disabledFeatures,
                                          const std::vector<std::string>& enabledFeatures,
                                          const std::vector<std::string>& additionalArguments) {
  std::vector<std::string> disabled{"msSmartScreenProtection"};
  disabled.insert(disabled.end(), disabledFeatures.begin(), disabledFeatures.end());
  // One switch carries all the names. The built-in one went in first, so a repeat of it in
  // disabledFeatures is the one dropped.
  std::vector<std::string> out{"--disable-features=" + joined(firstOccurrences(disabled))};
  if (!enabledFeatures.empty()) {
    out.push_back("--enable-features=" + joined(firstOccurrences(enabledFeatures)));
  }
  out.insert(out.end(), additionalArguments.begin(), additionalArguments.end());
  return out;
}

CoreWebView2PermissionKind webviewPermissionKind(PermissionType type) {
  switch (type) {
    case 0:
      return 1;  // microphone
    case 1:
      return 2;  // camera
    case 2:
      return 3;  // geolocation
    case 3:
      return 4;  // notifications
    case 4:
      return 6;  // clipboard read
    default:
      return 0;
  }
}

std::string documentStartScript(const std::string& js, const std::string& css) {
  std::string script = js;
  if (!css.empty()) {
    std::string escaped;
    for (const char c : css) {
      if (c == '"') escaped += '\\';
      escaped += c;
    }
    // The leading semicolon ends a script that lacks one. The head element does not exist yet at
    // document start, hence the wait for DOMContentLoaded. Doubled braces are literal braces to
    // fmt.
    script += fmt::format(
        "; addEventListener(\"DOMContentLoaded\", (event) => {{ "
        "document.head.appendChild(document.createElement('style')).innerHTML=\"{}\"; }});",
        escaped);
  }
  return script;
}

std::string navigationFlagsScript(std::string bootstrap, bool enableFileDrop,
                                  bool nonClientRegionTracking) {
  // The assignments need window._fenro.flags to exist, so they follow the bootstrap.
  bootstrap += fmt::format(
      "window._fenro.flags.enableFileDrop = {}; window._fenro.flags.nonClientRegionTracking = {};",
      enableFileDrop, nonClientRegionTracking);
  return bootstrap;
}

std::optional<std::string> keyBindingText(unsigned virtualKey, keyModifiers held) {
  accelerator acc;
  if (held.control) acc.Modifiers.push_back(modifier::Control);
  if (held.alt) acc.Modifiers.push_back(modifier::OptionOrAlt);
  if (held.shift) acc.Modifiers.push_back(modifier::Shift);
  if (held.super) acc.Modifiers.push_back(modifier::Super);
  const bool modifierKey = virtualKey == vkShift || virtualKey == vkControl ||
                           virtualKey == vkMenu || virtualKey == vkLWin || virtualKey == vkRWin;
  if (!modifierKey) {
    std::optional<std::string_view> name = virtualKeyName(virtualKey);
    if (!name) return std::nullopt;
    acc.Key = std::string(*name);
  }
  return acc.String();
}

double zoomedIn(double current) {
  return std::max(current + 0.05, 1.0);
}

double zoomedOut(double current) {
  // From 1.03 a full step would give 0.98, so anything up to 1.05 lands on 1.0.
  return current > 1.05 ? current - 0.05 : 1.0;
}

double clampedZoom(double factor) {
  return factor < 1 ? 1.0 : factor;
}

std::pair<int, int> relativeToWorkArea(const Screen& screen, int x, int y) {
  // With X and Bounds.X both 1920 and a work area from 1980, x = 2100 gives 2100 + 1920 - 1920 -
  // 1980 = 120; absoluteFromWorkArea undoes this term by term.
  return {static_cast<int>(x + screen.X - screen.Bounds.X - screen.WorkArea.X),
          static_cast<int>(y + screen.Y - screen.Bounds.Y - screen.WorkArea.Y)};
}

std::pair<int, int> absoluteFromWorkArea(const Screen& screen, int x, int y) {
  return {static_cast<int>(x + screen.Bounds.X + screen.WorkArea.X - screen.X),
          static_cast<int>(y + screen.Bounds.Y + screen.WorkArea.Y - screen.Y)};
}

std::pair<int, int> centredInWorkArea(const Screen& screen, int width, int height) {
  const Rect& work = screen.WorkArea;
  // A window larger than the work area gets a corner outside it: 1420 wide in 1220 from 1980 gives
  // 1980 - 100 = 1880.
  return {static_cast<int>(work.X + (work.Width - width) / 2),
          static_cast<int>(work.Y + (work.Height - height) / 2)};
}

std::string quotedScriptText(std::string_view text) {
  // Invalid UTF-8 becomes the replacement character, where the default handler would throw; other
  // non-ASCII text stays unescaped.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace fenro::application::nativewindow
