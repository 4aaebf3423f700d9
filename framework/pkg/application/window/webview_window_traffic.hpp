#pragma once

// The decisions of a window's page traffic that need no system: which requests the asset server
// answers, the User-Agent a request carries, and the point of a file drop. Portable, so that the
// look-alike addresses are tested from tables.

#include <string>
#include <string_view>
#include <utility>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::application::nativewindow {

// The asset server's host, in the domain reserved for the local machine.
inline constexpr std::string_view assetHost = "fenro.localhost";
// The framework's word at the end of every request's User-Agent.
inline constexpr std::string_view userAgentToken = "Fenro";

// The parts of a request's address that decide where it goes.
struct requestAddress {
  std::string scheme;    // lower case
  std::string hostPort;  // as written, without user information
};

// The scheme and authority of an absolute address; an error when it is not one.
[[nodiscard]] Result<requestAddress> parseRequestAddress(std::string_view uri);

// Whether the asset server answers the request: plain http to the asset host itself, with or
// without a port. A host that merely begins with the asset host's name is somebody else's.
[[nodiscard]] bool servedByAssetServer(const requestAddress& address);

// The User-Agent with the framework's token appended after one blank.
[[nodiscard]] std::string stampedUserAgent(std::string_view userAgent);

// Whether a page message reports dropped files ("file:drop:x:y").
[[nodiscard]] bool isFileDropMessage(std::string_view text);
// The webview-client point of a drop message: the third and fourth ":"-separated parts, each 0
// when missing or not a decimal integer.
[[nodiscard]] std::pair<int, int> fileDropPoint(std::string_view text);

}  // namespace fenro::application::nativewindow
