#pragma once

// What the browser backend's view window shows and passes on: the page's screencast frames as
// pixels, and the window's mouse, keys and scale as the DevTools protocol's input events take
// them.

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "harness/webview2/cdp_client.hpp"
#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {

// A screencast frame (a PNG in base64) as the view's window draws it; nothing when it does not
// decode.
[[nodiscard]] std::optional<viewFrame> decodedFrame(const std::string& base64);
// The window's pixels per CSS pixel of the page, as the backend lays the page out.
[[nodiscard]] double windowPixelsPerCss(const viewState& view);
// The protocol's modifier bits (Alt 1, Ctrl 2, Meta 4, Shift 8) of the keys held now.
[[nodiscard]] int heldModifiers();
// The protocol's `key` and `code` of a virtual key (the key's value without Shift unless `shift`).
[[nodiscard]] std::pair<std::string, std::string> keyNamesOf(UINT key, bool shift);

// What the input of one page remembers between messages.
struct inputState {
  int clickCount = 1;         // of the latest button press
  wchar_t highSurrogate = 0;  // the first half of a character typed in two messages
};
// A mouse message of the view's window as the protocol's event, at the same point of the page.
[[nodiscard]] std::optional<json> mouseEventOf(inputState& p, const viewState& view, UINT message,
                                               WPARAM wParam, LPARAM lParam);
// A key message of the view's window as the protocol's event: a key's going down and up (without
// text), and the character it typed.
[[nodiscard]] std::optional<json> keyEventOf(inputState& p, UINT message, WPARAM wParam,
                                             LPARAM lParam);

}  // namespace harness::webview2
