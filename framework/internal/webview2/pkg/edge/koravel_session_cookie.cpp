#include "framework/internal/webview2/pkg/edge/koravel_session_cookie.hpp"

#include <algorithm>
#include <cctype>

#include "framework/internal/url/url.hpp"

namespace fenro::internal::webview2::edge {

namespace {

std::string lowerCase(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

Result<std::string> koravelSessionHost(std::string_view origin) {
  const Result<url::parsedURL> parsed = url::parseURL(origin);
  if (!parsed || parsed->Host.empty()) return std::unexpected(Error("invalid session origin"));
  return parsed->Host;
}

bool koravelCookieDomainMatches(std::string_view domain, std::string_view host) {
  std::string own = lowerCase(domain);
  if (own.starts_with('.')) own.erase(0, 1);
  if (own.empty()) return false;
  const std::string lowerHost = lowerCase(host);
  return lowerHost == own || lowerHost.ends_with("." + own);
}

bool koravelKeepsCookie(const koravelCookieFacts& cookie, std::string_view host) {
  return cookie.name == kKoravelSessionCookie && koravelCookieDomainMatches(cookie.domain, host) &&
         cookie.httpOnly && cookie.expires <= 0;
}

double koravelSessionExpiry(std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch());
  return static_cast<double>((seconds + kKoravelSessionLifetime).count());
}

}  // namespace fenro::internal::webview2::edge
