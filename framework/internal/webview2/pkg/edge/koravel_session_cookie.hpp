#pragma once

// The rule by which the product keeps its service's login across restarts: the service's session
// cookie, which the browser would drop at the end of the run, is given an expiry.

#include <chrono>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::webview2::edge {

// The session cookie of the service's web framework.
inline constexpr std::string_view kKoravelSessionCookie = "Neos_Flow_Session";
// How long a kept login lasts from the save that kept it.
inline constexpr std::chrono::seconds kKoravelSessionLifetime = std::chrono::days(30);

// What the rule reads of one cookie.
struct koravelCookieFacts {
  std::string name;
  std::string domain;
  bool httpOnly = false;
  double expires = -1;  // seconds since 1970; zero or negative for a session cookie
};

// The host name (without port) of the server's address; "invalid session origin" when the address
// does not parse or has no host.
[[nodiscard]] Result<std::string> koravelSessionHost(std::string_view origin);

// Whether the cookie's domain is the host's: the domain lower-cased and without one leading "."
// equals the host, or the host ends with "." and the domain. An empty domain matches nothing.
[[nodiscard]] bool koravelCookieDomainMatches(std::string_view domain, std::string_view host);

// Whether keeping gives the cookie an expiry: the service's session cookie, of the host's domain,
// HttpOnly, and still a session cookie. An expiry that is no number (NaN) or any positive one,
// however large, counts as persistent already and is left alone; only a cookie the browser would
// drop is rewritten.
[[nodiscard]] bool koravelKeepsCookie(const koravelCookieFacts& cookie, std::string_view host);

// The expiry a kept cookie gets: `now` plus the lifetime, in whole seconds since 1970.
[[nodiscard]] double koravelSessionExpiry(std::chrono::system_clock::time_point now);

}  // namespace fenro::internal::webview2::edge
