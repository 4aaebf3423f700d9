#pragma once

// The runtime's values as the DevTools protocol's, and back, for the browser backend.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/webview2/cdp_client.hpp"
#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {

// The binding the page's side of web messages calls, and the host's way into its listeners.
constexpr char bindingName[] = "__standInWebMessage";

// Gives every document the runtime's `chrome.webview` before its own scripts run.
extern const char* const bridgeScript;

// COREWEBVIEW2_WEB_ERROR_STATUS values.
constexpr std::uint32_t statusUnknown = 0;
constexpr std::uint32_t statusConnectionAborted = 9;
constexpr std::uint32_t statusConnectionReset = 10;
constexpr std::uint32_t statusCannotConnect = 12;
constexpr std::uint32_t statusHostNameNotResolved = 13;
constexpr std::uint32_t statusOperationCanceled = 14;
constexpr std::uint32_t statusTimeout = 7;

// The runtime's status for the browser's network error text of a failed navigation.
[[nodiscard]] std::uint32_t statusOf(const std::string& errorText);
// HTML as a data URL, which the browser navigates to like any other.
[[nodiscard]] std::string dataUrlOf(const std::wstring& html);
// The runtime's resource context (from 1) of the protocol's resource type, and back; a context
// of 0 (every context) has no type.
[[nodiscard]] std::uint32_t contextOf(const std::string& resourceType);
[[nodiscard]] const char* resourceTypeOf(std::uint32_t context);
// A filter's URI as the protocol's pattern: the runtime's only wildcard is '*'.
[[nodiscard]] std::string patternOf(const std::wstring& uri);
// Whether the protocol's URL pattern takes `url`: '*' stands for any run of characters, '?' for
// one, and a backslash makes the next character plain.
[[nodiscard]] bool patternTakes(std::string_view pattern, std::string_view url);
[[nodiscard]] std::string base64Of(const std::vector<std::uint8_t>& bytes);
// Nothing when `base64` does not decode.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> bytesOfBase64(const std::string& base64);
// The body of a paused request as the page sent it: the protocol's "postData" is text, in which
// bytes that are not UTF-8 on their own (a part cut inside a character) are replaced, so the raw
// entries are read when the browser gives them.
[[nodiscard]] std::vector<std::uint8_t> postedBodyOf(const json& request);
// Header lines as the protocol's list of name and value records.
[[nodiscard]] json headersOf(const std::wstring& text);

// A cookie of the protocol's as the runtime's record, and a record as the protocol's parameter
// (with `expires` in the protocol's seconds, -1 for a session cookie).
[[nodiscard]] cookieRecord protocolCookieRecord(const json& c);
[[nodiscard]] json protocolCookieParam(const cookieRecord& cookie, double expires);

}  // namespace harness::webview2
