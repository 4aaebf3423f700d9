#include "framework/internal/webview2/pkg/edge/koravel_origin.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/internal/url/url.hpp"

namespace fenro::internal::webview2::edge {

namespace {

// Invalid UTF-8 becomes U+FFFD rather than stopping the writer.
std::string scriptLiteral(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool koravelOrigin(std::string_view address, std::string_view origin) {
  const Result<url::parsedURL> parsed = url::parseURL(address);
  if (!parsed || parsed->HasUserinfo || !parsed->HasAuthority || parsed->Host.empty()) {
    return false;
  }
  const std::string own = parsed->Scheme + "://" + parsed->HostPort();
  return std::ranges::equal(own, origin, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

std::string koravelOpenTabScript(std::string_view origin, std::string_view link) {
  return "if(location.origin===" + scriptLiteral(origin) +
         "){window.__koravelOpenTab?.(window.__koravelConfig?.nonce," + scriptLiteral(link) +
         ",true)}";
}

}  // namespace fenro::internal::webview2::edge
