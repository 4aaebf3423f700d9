/*
 * Converts between the view's window and the page: incoming screencast frames become pixels the
 * window can draw, and outgoing window messages become DevTools protocol input events. Mouse
 * points are divided by the window's scale, so they land on the same spot of the page whatever the
 * zoom. Key presses and typed characters travel as separate events, as Windows sends them. The
 * caller keeps one `inputState` per page and passes it to each call, since click counts and split
 * characters span several messages; messages that have no event yield nothing.
 */
#include "harness/webview2/browser_input.hpp"

#include <stb_image.h>
#include <windowsx.h>

#include <cwctype>
#include <memory>

#include "harness/webview2/browser_mapping.hpp"

namespace harness::webview2 {

// A screencast frame (a PNG in base64) as the view's window draws it; nothing when it does not
// decode.
std::optional<viewFrame> decodedFrame(const std::string& base64) {
  const std::optional<std::vector<std::uint8_t>> png = bytesOfBase64(base64);
  if (!png) return std::nullopt;
  viewFrame frame;
  int channels = 0;
  // Four channels are asked for whatever the PNG holds, so each pixel takes exactly four bytes;
  // the pointer's deleter frees the decoder's buffer on each way out.
  const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> rgba(
      stbi_load_from_memory(png->data(), static_cast<int>(png->size()), &frame.width, &frame.height,
                            &channels, 4),
      &stbi_image_free);
  if (!rgba) return std::nullopt;
  const std::size_t bytes = static_cast<std::size_t>(frame.width) * frame.height * 4;
  frame.pixels.assign(rgba.get(), rgba.get() + bytes);
  // The decoder gives red, green, blue, alpha, while 32-bit Windows bitmaps want blue first, so
  // bytes 0 and 2 of each pixel trade places.
  for (std::size_t i = 0; i < bytes; i += 4) std::swap(frame.pixels[i], frame.pixels[i + 2]);
  frame.coveredWidth = frame.width;
  frame.coveredHeight = frame.height;
  return frame;
}

// The window's pixels per CSS pixel of the page, as fitPage lays the page out.
double windowPixelsPerCss(const viewState& view) {
  // The rasterization scale counts only in bounds mode 1. There, zoom 1.5 at scale 2 gives 3
  // window pixels per CSS pixel; in other modes it gives 1.5. A zoom of zero or less counts as 1.
  const double scale = view.boundsMode == 1 ? view.rasterizationScale : 1.0;
  return view.zoom > 0 ? view.zoom * scale : scale;
}

// The protocol's modifier bits (Alt 1, Ctrl 2, Meta 4, Shift 8) of the keys held now.
int heldModifiers() {
  int bits = 0;
  // A negative state means the key is down. GetKeyState answers as of the message being handled,
  // not of this instant, so the bits fit the event they go with.
  if (GetKeyState(VK_MENU) < 0) bits |= 1;
  if (GetKeyState(VK_CONTROL) < 0) bits |= 2;
  if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) bits |= 4;
  if (GetKeyState(VK_SHIFT) < 0) bits |= 8;
  return bits;
}

// The protocol's `key` and `code` of a virtual key (the key's value without Shift unless `shift`).
std::pair<std::string, std::string> keyNamesOf(UINT key, bool shift) {
  struct named {
    UINT key;
    const char* name;
    const char* code;
  };
  static constexpr named known[] = {
      {VK_BACK, "Backspace", "Backspace"},
      {VK_TAB, "Tab", "Tab"},
      {VK_RETURN, "Enter", "Enter"},
      {VK_SHIFT, "Shift", "ShiftLeft"},
      {VK_CONTROL, "Control", "ControlLeft"},
      {VK_MENU, "Alt", "AltLeft"},
      {VK_PAUSE, "Pause", "Pause"},
      {VK_CAPITAL, "CapsLock", "CapsLock"},
      {VK_ESCAPE, "Escape", "Escape"},
      {VK_SPACE, " ", "Space"},
      {VK_PRIOR, "PageUp", "PageUp"},
      {VK_NEXT, "PageDown", "PageDown"},
      {VK_END, "End", "End"},
      {VK_HOME, "Home", "Home"},
      {VK_LEFT, "ArrowLeft", "ArrowLeft"},
      {VK_UP, "ArrowUp", "ArrowUp"},
      {VK_RIGHT, "ArrowRight", "ArrowRight"},
      {VK_DOWN, "ArrowDown", "ArrowDown"},
      {VK_INSERT, "Insert", "Insert"},
      {VK_DELETE, "Delete", "Delete"},
      {VK_LWIN, "Meta", "MetaLeft"},
      {VK_RWIN, "Meta", "MetaRight"},
      {VK_APPS, "ContextMenu", "ContextMenu"},
  };
  // The table goes first because its names cannot be computed from the key's number; the ranges
  // below can.
  for (const named& n : known) {
    if (n.key == key) return {n.name, n.code};
  }
  if (key >= VK_F1 && key <= VK_F24) {
    // VK_F1 to VK_F24 are consecutive, so VK_F5 gives 4 + 1, "F5", for both key and code.
    const std::string name = "F" + std::to_string(key - VK_F1 + 1);
    return {name, name};
  }
  // Letter keys have the value of their capital letter: 'Q' gives "q" or, with Shift, "Q", and the
  // code "KeyQ" either way.
  if (key >= 'A' && key <= 'Z') {
    const char letter = static_cast<char>(key);
    return {std::string(1, shift ? letter : static_cast<char>(letter - 'A' + 'a')),
            std::string("Key") + letter};
  }
  if (key >= '0' && key <= '9' && !shift) {
    return {std::string(1, static_cast<char>(key)), std::string("Digit") + static_cast<char>(key)};
  }
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) {
    const char digit = static_cast<char>('0' + key - VK_NUMPAD0);
    return {std::string(1, digit), std::string("Numpad") + digit};
  }
  // For the remaining keys the keyboard layout decides. The mask drops the top bit, which marks a
  // dead key, and keeps the character; the code stays empty because the position is not known
  // here.
  const UINT character = MapVirtualKeyW(key, MAPVK_VK_TO_CHAR) & 0xFFFF;
  if (character >= 0x20) {
    return {utf8Of(std::wstring(1, static_cast<wchar_t>(std::towlower(character)))), ""};
  }
  return {"Unidentified", ""};
}

// A mouse message of the view's window as the protocol's event, at the same point of the page.
std::optional<json> mouseEventOf(inputState& p, const viewState& view, UINT message, WPARAM wParam,
                                 LPARAM lParam) {
  const char* type = nullptr;
  const char* button = "none";
  // The high word names the extra button only in WM_XBUTTON messages; for others this value is
  // worked out but not used.
  const char* xButton = GET_XBUTTON_WPARAM(wParam) == XBUTTON1 ? "back" : "forward";
  // The first switch settles the button and turns away messages that are no mouse input; the
  // second settles press or release. Between them `type` is set for each message that gets past
  // the first.
  switch (message) {
    case WM_MOUSEMOVE:
      type = "mouseMoved";
      break;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      type = "mouseWheel";
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
      button = "left";
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
      button = "right";
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP:
      button = "middle";
      break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    case WM_XBUTTONUP:
      button = xButton;
      break;
    default:
      return std::nullopt;
  }
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
      type = "mousePressed";
      // Releases leave the count alone and so repeat that of their press: a double click arrives
      // as press 1, release 1, press 2, release 2.
      p.clickCount = 1;
      break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDBLCLK:
      type = "mousePressed";
      p.clickCount = 2;
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_XBUTTONUP:
      type = "mouseReleased";
      break;
    default:
      break;
  }
  // These are the buttons held after the event, so a release no longer lists its own button.
  const WORD keys = LOWORD(wParam);
  int buttons = 0;
  if (keys & MK_LBUTTON) buttons |= 1;
  if (keys & MK_RBUTTON) buttons |= 2;
  if (keys & MK_MBUTTON) buttons |= 4;
  if (keys & MK_XBUTTON1) buttons |= 8;
  if (keys & MK_XBUTTON2) buttons |= 16;
  // The message's key flags cover Ctrl and Shift but not Alt, which has to be asked for
  // separately.
  int modifiers = GetKeyState(VK_MENU) < 0 ? 1 : 0;
  if (keys & MK_CONTROL) modifiers |= 2;
  if (keys & MK_SHIFT) modifiers |= 8;
  const double perCss = windowPixelsPerCss(view);
  // Compares the text, since `button` is a plain pointer whose address says nothing about its
  // content.
  const bool pressOrRelease = button != std::string_view("none");
  // Coordinates are read as signed, so points left of or above the window stay negative. At 1.5
  // pixels per CSS pixel, window x 150 becomes 100.
  json event{{"type", type},
             {"x", GET_X_LPARAM(lParam) / perCss},
             {"y", GET_Y_LPARAM(lParam) / perCss},
             {"modifiers", modifiers},
             {"button", button},
             {"buttons", buttons},
             {"clickCount", pressOrRelease ? p.clickCount : 0}};
  if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
    // A notch is 120; the wheel turned away from the user scrolls up, tilted right scrolls right.
    const double delta = GET_WHEEL_DELTA_WPARAM(wParam);
    // Only the vertical delta changes sign: one notch away from the user is 120 and becomes deltaY
    // -120, while a tilt to the right keeps its positive value.
    event["deltaX"] = message == WM_MOUSEHWHEEL ? delta : 0.0;
    event["deltaY"] = message == WM_MOUSEWHEEL ? -delta : 0.0;
  }
  return event;
}

// A key message of the view's window as the protocol's event: a key's going down and up
// (without text), and the character it typed.
std::optional<json> keyEventOf(inputState& p, UINT message, WPARAM wParam, LPARAM lParam) {
  const int modifiers = heldModifiers();
  if (message == WM_CHAR) {
    const auto unit = static_cast<wchar_t>(wParam);
    std::wstring text;
    // Characters beyond 16 bits come as two messages. U+1F600 arrives as D83D, which is stored
    // without an event, then DE00, and both go out as one text.
    if (IS_HIGH_SURROGATE(unit)) {
      p.highSurrogate = unit;
      return std::nullopt;
    }
    if (IS_LOW_SURROGATE(unit)) {
      // A second half without a first is dropped; otherwise the exchange hands over the stored
      // half and clears it, so it cannot be used twice.
      if (p.highSurrogate == 0) return std::nullopt;
      text = {std::exchange(p.highSurrogate, 0), unit};
    } else {
      // An ordinary character ends any unfinished pair, so a later second half cannot join a stale
      // first one.
      p.highSurrogate = 0;
      // Control characters are the keys' own business (Backspace, Tab), except Enter's.
      if (unit < 0x20 && unit != L'\r') return std::nullopt;
      text = std::wstring(1, unit);
    }
    const std::string typed = utf8Of(text);
    return json{
        {"type", "char"}, {"text", typed}, {"unmodifiedText", typed}, {"modifiers", modifiers}};
  }
  const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  if (!down && message != WM_KEYUP && message != WM_SYSKEYUP) return std::nullopt;
  const auto key = static_cast<UINT>(wParam);
  auto [name, code] = keyNamesOf(key, (modifiers & 8) != 0);
  // A rawKeyDown types nothing by itself; the text follows with the WM_CHAR event, so a character
  // is not entered twice.
  json event{{"type", down ? "rawKeyDown" : "keyUp"},
             {"windowsVirtualKeyCode", key},
             {"nativeVirtualKeyCode", key},
             {"key", name},
             {"modifiers", modifiers},
             {"autoRepeat", down && (lParam & (1 << 30)) != 0},
             {"isSystemKey", message == WM_SYSKEYDOWN || message == WM_SYSKEYUP}};
  // Keys named through the keyboard layout have no known code, and the field is then left out
  // instead of sent empty.
  if (!code.empty()) event["code"] = code;
  return event;
}

}  // namespace harness::webview2
