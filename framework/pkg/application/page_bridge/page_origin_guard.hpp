#pragma once

// Only the framework's own pages reach the native side. Every window has a secret page token,
// which its document-created script gives to documents of the asset origin and to no other; the
// page runtime sends it with every runtime call and stream request. A request for the runtime
// path or a stream that lacks its window's token, or that is an OPTIONS request, is refused with
// 403 before anything runs. Headers such as Origin prove nothing here: the asset host's requests
// are intercepted, and documents at about:blank or data: send none. A document of another origin
// cannot send the token's header without a CORS preflight, and no answer of this server grants
// one.
//
//   chain.push_back(pageOriginGuard(
//       [&app](unsigned windowID) { return app.pageTokenOf(windowID); },
//       [&app](const std::string& line) { app.warning("{}", line); }));

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/internal/assetserver/middleware.hpp"

namespace fenro::application {

inline constexpr std::string_view pageTokenHeader = "x-fenro-page-token";

// A fresh page token: 32 random bytes written as 64 hexadecimal digits.
[[nodiscard]] std::string newPageToken();

// The script a window runs at the creation of every document: it gives `token` to the document
// only when the document's own origin is `assetOrigin`, and defines nothing otherwise.
[[nodiscard]] std::string pageTokenScript(std::string_view assetOrigin, std::string_view token);

// The page token of the window with this id; none when there is no such window.
using pageTokenLookup = std::function<std::optional<std::string>(unsigned windowID)>;

// Whether the request is from a document of its window's asset origin: not OPTIONS, and carrying
// the token of the window named by "x-fenro-window-id" (which the window sets, never the page).
[[nodiscard]] bool fromOwnPage(const internal::httpmodel::Request& r,
                               const pageTokenLookup& lookup);

// Guards the runtime path and the stream paths; every other request passes untouched. A refusal
// is told to `warn` in one line without anything the page sent.
[[nodiscard]] internal::assetserver::Middleware pageOriginGuard(
    pageTokenLookup lookup, std::function<void(const std::string&)> warn);

}  // namespace fenro::application
