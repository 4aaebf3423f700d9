#include "framework/pkg/application/page_bridge/page_origin_guard.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "framework/internal/random/random.hpp"

namespace fenro::application {

namespace httpmodel = internal::httpmodel;

namespace {

constexpr int statusForbidden = 403;

// The same paths that the transport and the framework's router answer, read the same way.
bool guarded(const std::string& path) {
  return path == "/fenro/runtime" || path.starts_with("/fenro/stream/");
}

std::optional<unsigned> windowIDOf(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Takes as long for every text of the token's length, wherever the first difference lies.
bool sameToken(std::string_view sent, std::string_view expected) {
  if (sent.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    difference |= static_cast<unsigned char>(sent[i] ^ expected[i]);
  }
  return difference == 0;
}

}  // namespace

std::string newPageToken() {
  std::array<std::uint8_t, 32> bytes{};
  internal::random::Fill(bytes);
  std::string token;
  token.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) fmt::format_to(std::back_inserter(token), "{:02x}", b);
  return token;
}

std::string pageTokenScript(std::string_view assetOrigin, std::string_view token) {
  // Checked before anything is defined: a document of another origin is given nothing to read.
  // The token sits on the document's own window object, which only same-origin documents reach;
  // never in window.name, which outlives the document.
  return fmt::format(
      "(function(){{if(location.origin!=={})return;"
      "var s=window._fenro||(window._fenro={{}});"
      "if(!Object.prototype.hasOwnProperty.call(s,'pageToken'))"
      "Object.defineProperty(s,'pageToken',{{value:{}}});}})();",
      nlohmann::json(std::string(assetOrigin)).dump(), nlohmann::json(std::string(token)).dump());
}

bool fromOwnPage(const httpmodel::Request& r, const pageTokenLookup& lookup) {
  if (r.Method == "OPTIONS") return false;
  const std::string sent = r.Headers.Get(pageTokenHeader);
  if (sent.empty()) return false;
  std::optional<unsigned> window = windowIDOf(r.Headers.Get("x-fenro-window-id"));
  if (!window || !lookup) return false;
  std::optional<std::string> expected = lookup(*window);
  return expected && !expected->empty() && sameToken(sent, *expected);
}

internal::assetserver::Middleware pageOriginGuard(pageTokenLookup lookup,
                                                  std::function<void(const std::string&)> warn) {
  return [lookup = std::move(lookup),
          warn = std::move(warn)](httpmodel::Handler next) -> httpmodel::Handler {
    return [lookup, warn, next = std::move(next)](httpmodel::ResponseWriter& w,
                                                  const httpmodel::Request& r) {
      if (const std::string path = r.Path(); guarded(path) && !fromOwnPage(r, lookup)) {
        if (warn) {
          warn(fmt::format("refused a {} request that came from no page of the asset origin",
                           path.starts_with("/fenro/stream/") ? "stream" : "runtime call"));
        }
        httpmodel::Error(w, "403 forbidden", statusForbidden);
        return;
      }
      if (next) {
        next(w, r);
      } else {
        httpmodel::Error(w, "404 page not found", httpmodel::StatusNotFound);
      }
    };
  };
}

}  // namespace fenro::application
