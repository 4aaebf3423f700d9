/*
 * Splits a request's URL into a decoded path and a raw query. Both methods first drop scheme and
 * host through afterAuthority, then cut at the delimiters, and work from URL anew on each call.
 */
#include "framework/internal/httpmodel/request.hpp"

#include <string_view>

namespace fenro::internal::httpmodel {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The part of the URL after the authority: path, query and fragment.
std::string_view afterAuthority(std::string_view url) {
  auto scheme = url.find("://");
  auto firstSpecial = url.find_first_of("/?#");
  if (scheme != std::string_view::npos && scheme < firstSpecial) {
    url.remove_prefix(scheme + 3);
    auto pathStart = url.find_first_of("/?#");
    if (pathStart == std::string_view::npos) return {};
    url.remove_prefix(pathStart);
  }
  return url;
}

}  // namespace

std::string Request::Path() const {
  std::string_view rest = afterAuthority(URL);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return "/";
  std::string out;
  out.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // Two characters must follow the percent sign, so "/a%2" is copied as written.
    if (rest[i] == '%' && i + 2 < rest.size()) {
      int hi = hexValue(rest[i + 1]);
      int lo = hexValue(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Decoding comes after the split, so "%3F" yields a "?" inside the path.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(rest[i]);
  }
  return out;
}

std::string Request::RawQuery() const {
  std::string_view rest = afterAuthority(URL);
  // The fragment goes first, or "/x#frag?no" would seem to have a query.
  rest = rest.substr(0, rest.find('#'));
  auto q = rest.find('?');
  if (q == std::string_view::npos) return {};
  return std::string(rest.substr(q + 1));
}

}  // namespace fenro::internal::httpmodel
