#pragma once

// Keeping the service's login: the walk over the profile's cookies for the server that gives its
// session cookie an expiry (the rule is koravel_session_cookie.hpp's).

#ifdef _WIN32

#include <functional>
#include <optional>
#include <string>

#include "framework/internal/webview2/pkg/edge/bindings.hpp"

namespace fenro::internal::webview2::edge {

// Asks `manager` for the cookies of `origin` (the address as given) and makes each session cookie
// the rule keeps for `host` persistent, through the manager's add-or-update. `done` runs exactly
// once, on the main thread: with the error of the request, of the runtime's answer or of the
// first cookie read or write that failed (the cookies after it are not looked at), or with none,
// also when no cookie matched. The manager is let go before `done` runs.
void keepKoravelSessionCookie(w32::ComPtr<ICoreWebView2CookieManager> manager,
                              const std::string& origin, std::string host,
                              std::function<void(std::optional<Error>)> done);

}  // namespace fenro::internal::webview2::edge

#endif  // _WIN32
