#pragma once

// A strict reader of addresses: the generic syntax of RFC 3986 split into its parts, and the
// resolution of a reference against a base. Whatever a browser would read differently from the
// split made here is refused rather than guessed at: no control characters or blanks anywhere,
// and an authority of plain characters only (no backslash, no percent escape, no second "@", a
// port of digits). Paths, queries and fragments are kept as written; they never decide where an
// address leads.
//
//   Result<parsedURL> page = parseURL("https://example.com/acme/chat");
//   page->HostPort();  // "example.com"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::url {

struct parsedURL {
  std::string Scheme;  // lower case; empty for a relative reference
  bool HasAuthority = false;
  bool HasUserinfo = false;  // an "@" in the authority, even with nothing before it
  std::string Userinfo;
  std::string Host;  // as written; an IPv6 address keeps its brackets
  std::string Port;  // the digits as written; empty when there is no port
  std::string Path;
  bool HasQuery = false;
  std::string Query;
  bool HasFragment = false;
  std::string Fragment;

  // The host followed by ":" and the port when there is one.
  [[nodiscard]] std::string HostPort() const;
  // The address recomposed from its parts.
  [[nodiscard]] std::string String() const;
};

[[nodiscard]] Result<parsedURL> parseURL(std::string_view text);

// The target of `reference` read against the absolute address `base` (RFC 3986 section 5.2).
[[nodiscard]] parsedURL resolveReference(const parsedURL& base, const parsedURL& reference);

// The host as an IPv4 address in dotted decimal (four parts, no leading zeros), if it is one.
[[nodiscard]] std::optional<std::uint32_t> parseIPv4(std::string_view host);
// An IPv6 address without its brackets (no zone), as its 16 bytes in network order.
[[nodiscard]] bool parseIPv6(std::string_view text, std::uint8_t (&bytes)[16]);

}  // namespace fenro::internal::url
