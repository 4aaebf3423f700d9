/*
 * Decides from text alone where a request goes and what a page message means. parseRequestAddress
 * cuts an address into scheme and authority, and servedByAssetServer compares that result with the
 * asset host, so a request has to be parsed first. isFileDropMessage is the check to make before
 * fileDropPoint, which reads its parts without looking at the prefix. Nothing is remembered
 * between calls.
 */
#include "framework/pkg/application/window/webview_window_traffic.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace fenro::application::nativewindow {

namespace {

bool isSchemeCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

bool allDigits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// A port after the host: digits only, as address parsers accept it.
bool validPort(std::string_view hostPort) {
  // A bracketed IPv6 host has colons of its own, so the port is looked for behind the ']' only:
  // "[::1]:80" leaves ":80", while "[::1" is refused.
  if (hostPort.starts_with('[')) {
    const std::size_t end = hostPort.find(']');
    if (end == std::string_view::npos) return false;
    hostPort.remove_prefix(end + 1);
    if (hostPort.empty()) return true;
    if (hostPort.front() != ':') return false;
    return allDigits(hostPort.substr(1));
  }
  const std::size_t colon = hostPort.rfind(':');
  // An empty port passes, as all_of holds for an empty range: "host:" parses, and
  // servedByAssetServer demands at least one digit later.
  return colon == std::string_view::npos || allDigits(hostPort.substr(colon + 1));
}

}  // namespace

Result<requestAddress> parseRequestAddress(std::string_view uri) {
  if (std::ranges::any_of(uri, [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ' ';
      })) {
    return std::unexpected(errs::Errorf("invalid control character in URL"));
  }
  const std::size_t colon = uri.find(':');
  if (colon == 0 || colon == std::string_view::npos) {
    return std::unexpected(errs::Errorf("missing protocol scheme"));
  }
  const std::string_view scheme = uri.substr(0, colon);
  if (std::isalpha(static_cast<unsigned char>(scheme.front())) == 0 ||
      !std::ranges::all_of(scheme, isSchemeCharacter)) {
    return std::unexpected(errs::Errorf("first path segment in URL cannot contain colon"));
  }
  requestAddress address;
  address.scheme.reserve(scheme.size());
  for (char c : scheme) {
    address.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string_view rest = uri.substr(colon + 1);
  // Addresses such as "about:blank" have no authority; they parse with an empty hostPort, which
  // can't match the asset host.
  if (!rest.starts_with("//")) return address;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The host follows the last '@': "fenro.localhost:80@other" leaves "other". The authority was
  // cut at the first '/', '?' or '#' before this, so an '@' in a path or query doesn't count.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (!validPort(authority)) {
    return std::unexpected(errs::Errorf("invalid port after host"));
  }
  address.hostPort = std::string(authority);
  return address;
}

bool servedByAssetServer(const requestAddress& address) {
  if (address.scheme != "http") return false;
  const std::string_view hostPort = address.hostPort;
  if (!hostPort.starts_with(assetHost)) return false;
  const std::string_view after = hostPort.substr(assetHost.size());
  return after.empty() || (after.size() > 1 && after.front() == ':' && allDigits(after.substr(1)));
}

std::string stampedUserAgent(std::string_view userAgent) {
  std::string stamped(userAgent);
  stamped += ' ';
  stamped += userAgentToken;
  return stamped;
}

bool isFileDropMessage(std::string_view text) {
  return text.size() >= 10 && text.starts_with("file:drop:");
}

std::pair<int, int> fileDropPoint(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t colon = text.find(':', start);
    // When no colon is left, npos - start still exceeds the remaining length, so substr takes the
    // whole rest as the last part.
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 4) return {0, 0};
  const auto decimal = [](std::string_view part) {
    // from_chars reads a minus but no plus, so one plus is dropped; "+-3" keeps its plus and ends
    // as 0.
    if (part.size() > 1 && part.front() == '+' && part[1] != '-') part.remove_prefix(1);
    int value = 0;
    const char* end = part.data() + part.size();
    auto [ptr, ec] = std::from_chars(part.data(), end, value);
    // The whole part must be read: "1.5" stops at the point and gives 0, as does a number too
    // large for int.
    return ec == std::errc() && ptr == end ? value : 0;
  };
  return {decimal(parts[2]), decimal(parts[3])};
}

}  // namespace fenro::application::nativewindow
