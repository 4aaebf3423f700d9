/*
 * Splits an address into its parts, puts it back together, and resolves a reference against a
 * base. parseURL cuts from the outside in: scheme, then fragment, then query, then authority, and
 * what remains is the path. The authority goes to parseAuthority, which holds user info, host and
 * port to narrow character sets and ends the parse on the first fault. resolveReference works on
 * parts that are already parsed, so it cannot fail. The Has flags travel beside the strings
 * because an empty part and an absent one are written differently.
 */
#include "framework/internal/url/url.hpp"

#include <algorithm>
#include <vector>

namespace fenro::internal::url {

namespace {

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Needs a character that isHex accepts; anything else gives a meaningless number. Setting bit 0x20
// folds upper case onto lower case, so 'F' becomes 'f' and yields 5 + 10 = 15.
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool validScheme(std::string_view scheme) {
  if (scheme.empty() || !isAlpha(scheme.front())) return false;
  return std::ranges::all_of(
      scheme, [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

// Host names of letters, digits, "-", "." and "_": what DNS names and IPv4 addresses need, and
// nothing that a browser would decode or cut the host at.
bool validRegName(std::string_view host) {
  return std::ranges::all_of(
      host, [](char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_'; });
}

// Accepts an empty text. A percent sign must be followed by two hex digits, and "@" is not in the
// accepted set, which is how a second "@" in an authority gets refused.
bool validUserinfo(std::string_view userinfo) {
  for (std::size_t i = 0; i < userinfo.size(); ++i) {
    const char c = userinfo[i];
    if (c == '%') {
      if (i + 2 >= userinfo.size() || !isHex(userinfo[i + 1]) || !isHex(userinfo[i + 2])) {
        return false;
      }
      // Steps over the two digits; the loop's own increment steps over the percent sign.
      i += 2;
      continue;
    }
    if (isAlpha(c) || isDigit(c)) continue;
    if (std::string_view("-._~!$&'()*+,;=:").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Callers pass the whole address as `text`, not the piece that failed, so the message shows what
// was given.
Error invalid(std::string_view text, std::string_view why) {
  return errs::Errorf("parse {:?}: {}", text, why);
}

// Fills the authority fields of `url` as it goes, so after an error they may be half set; parseURL
// then discards the object. An empty host passes, as in "//" or "//:80".
Result<void> parseAuthority(std::string_view whole, std::string_view authority, parsedURL& url) {
  url.HasAuthority = true;
  // Splits at the last "@". In "a@b@c" the user info is "a@b", which validUserinfo then refuses,
  // so the host is never picked from an ambiguous text.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.HasUserinfo = true;
    url.Userinfo = std::string(authority.substr(0, at));
    if (!validUserinfo(url.Userinfo)) return std::unexpected(invalid(whole, "invalid user info"));
    authority.remove_prefix(at + 1);
  }
  std::string_view rest;
  // The bracket form comes first because an IPv6 address holds colons of its own, and a search for
  // the port's colon would cut it short.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected(invalid(whole, "unclosed \"[\""));
    // Only the verdict matters here; the bytes are dropped and the host stays as text.
    std::uint8_t bytes[16];
    if (!parseIPv6(authority.substr(1, close - 1), bytes)) {
      return std::unexpected(invalid(whole, "invalid IPv6 address"));
    }
    url.Host = std::string(authority.substr(0, close + 1));
    rest = authority.substr(close + 1);
  } else {
    // Without a colon the position is npos, so substr takes the whole authority as host and `rest`
    // stays empty. With one, `rest` keeps the colon, as it does after a bracket, and both forms
    // share the port check.
    const std::size_t colon = authority.find(':');
    url.Host = std::string(authority.substr(0, colon));
    if (!validRegName(url.Host)) return std::unexpected(invalid(whole, "invalid host"));
    if (colon != std::string_view::npos) rest = authority.substr(colon);
  }
  if (rest.empty()) return {};
  // Reached only after a closing bracket with something other than a port behind it, such as
  // "[::1]x".
  if (!rest.starts_with(':')) return std::unexpected(invalid(whole, "invalid host"));
  rest.remove_prefix(1);
  // An empty port is allowed by the grammar but reads differently from one program to the next.
  if (rest.empty() || rest.size() > 5 || !std::ranges::all_of(rest, isDigit)) {
    return std::unexpected(invalid(whole, "invalid port"));
  }
  // The limit of five digits above keeps the number small enough for stoul to convert without
  // throwing. 65535 passes and 65536 does not; leading zeros are kept in Port.
  if (std::stoul(std::string(rest)) > 65535) return std::unexpected(invalid(whole, "invalid port"));
  url.Port = std::string(rest);
  return {};
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
  // Each round consumes input from the front, so the loop ends. For "/b/c/../g" the output grows
  // to "/b/c", the "/.." cuts it back to "/b", and "/g" makes it "/b/g".
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      // Removes two of the three characters so that the slash stays to begin the next segment.
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const std::size_t last = output.rfind('/');
      // Drops the last segment with its slash. With no slash left the output becomes empty, so
      // extra ".." segments stop at the root: "/../g" gives "/g".
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // Searches from position 1 when the input starts with a slash, or the segment would be empty
      // and the loop would never advance.
      const std::size_t next = input.find('/', input.starts_with('/') ? 1 : 0);
      const std::string_view segment = input.substr(0, next);
      output += segment;
      input.remove_prefix(segment.size());
    }
  }
  return output;
}

// RFC 3986 section 5.2.3.
std::string mergePaths(const parsedURL& base, std::string_view reference) {
  if (base.HasAuthority && base.Path.empty()) return "/" + std::string(reference);
  const std::size_t last = base.Path.rfind('/');
  if (last == std::string::npos) return std::string(reference);
  // Keeps the base up to and including its last slash: "/b/c/d" with "g" gives "/b/c/g". Dot
  // segments are still in the result, and the caller removes them.
  return base.Path.substr(0, last + 1) + std::string(reference);
}

}  // namespace

std::string parsedURL::HostPort() const {
  return Port.empty() ? Host : Host + ":" + Port;
}

// Goes by the flags, not by empty strings, so "a?" and "a#" keep their trailing mark. The scheme
// comes back in lower case, whatever the parsed text had.
std::string parsedURL::String() const {
  std::string text;
  if (!Scheme.empty()) text += Scheme + ":";
  if (HasAuthority) {
    text += "//";
    if (HasUserinfo) text += Userinfo + "@";
    text += HostPort();
  }
  text += Path;
  if (HasQuery) text += "?" + Query;
  if (HasFragment) text += "#" + Fragment;
  return text;
}

Result<parsedURL> parseURL(std::string_view text) {
  for (const char c : text) {
    // Plain char may be signed; without the cast, UTF-8 bytes could be negative and fall under the
    // 0x20 test.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) {
      return std::unexpected(invalid(text, "control character or blank"));
    }
  }
  parsedURL url;
  std::string_view rest = text;
  // A colon starts a scheme only if it comes before any "/", "?" or "#". When none of those exist
  // the search gives npos, the largest value, so the test holds: "a/b:c" has no scheme, "a:b" has
  // scheme "a".
  if (const std::size_t colon = rest.find(':');
      colon != std::string_view::npos && colon < rest.find_first_of("/?#")) {
    const std::string_view scheme = rest.substr(0, colon);
    // A colon in the first segment of a relative reference would read as a scheme elsewhere.
    if (!validScheme(scheme)) return std::unexpected(invalid(text, "invalid scheme"));
    url.Scheme.reserve(scheme.size());
    for (const char c : scheme) url.Scheme += lower(c);
    rest.remove_prefix(colon + 1);
  }
  // The fragment must go before the query, since a "?" after "#" belongs to the fragment: "a#b?c"
  // has fragment "b?c" and no query.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.HasFragment = true;
    url.Fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.HasQuery = true;
    url.Query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // Query and fragment are already cut off, so only a slash can end the authority here.
    const std::size_t slash = rest.find('/');
    if (auto done = parseAuthority(text, rest.substr(0, slash), url); !done) {
      return std::unexpected(std::move(done.error()));
    }
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  url.Path = std::string(rest);
  return url;
}

// `base` is expected to have a scheme; this is not checked. A reference with a scheme ignores the
// base altogether, even if the schemes are equal, so "http:g" stays "http:g".
parsedURL resolveReference(const parsedURL& base, const parsedURL& reference) {
  parsedURL target;
  auto takeAuthority = [&target](const parsedURL& from) {
    target.HasAuthority = from.HasAuthority;
    target.HasUserinfo = from.HasUserinfo;
    target.Userinfo = from.Userinfo;
    target.Host = from.Host;
    target.Port = from.Port;
  };
  auto takeQuery = [&target](const parsedURL& from) {
    target.HasQuery = from.HasQuery;
    target.Query = from.Query;
  };
  if (!reference.Scheme.empty()) {
    target.Scheme = reference.Scheme;
    takeAuthority(reference);
    target.Path = removeDotSegments(reference.Path);
    takeQuery(reference);
  } else {
    target.Scheme = base.Scheme;
    if (reference.HasAuthority) {
      takeAuthority(reference);
      target.Path = removeDotSegments(reference.Path);
      takeQuery(reference);
    } else {
      takeAuthority(base);
      // An empty path means the same document: the base path is taken as it is, and its query too
      // unless the reference has one. "?y" replaces the query, "#s" keeps it.
      if (reference.Path.empty()) {
        target.Path = base.Path;
        takeQuery(reference.HasQuery ? reference : base);
      } else {
        // The view over mergePaths' temporary string is valid here because the temporary lives
        // until the whole statement ends, after removeDotSegments has returned.
        target.Path = removeDotSegments(reference.Path.starts_with('/')
                                            ? std::string_view(reference.Path)
                                            : std::string_view(mergePaths(base, reference.Path)));
        takeQuery(reference);
      }
    }
  }
  // The base's fragment never carries over, not even for an empty reference.
  target.HasFragment = reference.HasFragment;
  target.Fragment = reference.Fragment;
  return target;
}

std::optional<std::uint32_t> parseIPv4(std::string_view host) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (!host.starts_with('.')) return std::nullopt;
      host.remove_prefix(1);
    }
    // Counts at most four digits: enough to recognise a part that is too long, while stoul gets
    // three at most.
    std::size_t digits = 0;
    while (digits < host.size() && digits < 4 && isDigit(host[digits])) ++digits;
    if (digits == 0 || digits > 3 || (digits > 1 && host.front() == '0')) return std::nullopt;
    const unsigned value = std::stoul(std::string(host.substr(0, digits)));
    if (value > 255) return std::nullopt;
    address = (address << 8) | value;
    host.remove_prefix(digits);
  }
  if (!host.empty()) return std::nullopt;
  return address;
}

// Groups before "::" go to `head`, those after it to `tail`, and the gap between them is zero.
// `bytes` is written only once the whole text has passed, so a refused address leaves it
// untouched.
bool parseIPv6(std::string_view text, std::uint8_t (&bytes)[16]) {
  std::vector<std::uint16_t> head;
  std::vector<std::uint16_t> tail;
  bool compressed = false;
  if (text.starts_with("::")) {
    compressed = true;
    text.remove_prefix(2);
  } else if (text.starts_with(':')) {
    return false;
  }
  while (!text.empty()) {
    std::vector<std::uint16_t>& groups = compressed ? tail : head;
    const std::size_t end = text.find(':');
    const std::string_view piece = text.substr(0, end);
    if (end == std::string_view::npos && piece.find('.') != std::string_view::npos) {
      // A dotted IPv4 address as the last 32 bits.
      const std::optional<std::uint32_t> v4 = parseIPv4(piece);
      if (!v4) return false;
      groups.push_back(static_cast<std::uint16_t>(*v4 >> 16));
      groups.push_back(static_cast<std::uint16_t>(*v4 & 0xffff));
      text = {};
      break;
    }
    if (piece.empty() || piece.size() > 4 || !std::ranges::all_of(piece, isHex)) return false;
    std::uint16_t value = 0;
    for (const char c : piece) value = static_cast<std::uint16_t>((value << 4) | hexValue(c));
    groups.push_back(value);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    if (text.starts_with(':')) {
      // A second "::" would leave the length of each gap undecided.
      if (compressed) return false;
      compressed = true;
      text.remove_prefix(1);
    } else if (text.empty()) {
      return false;  // a single trailing colon
    }
  }
  const std::size_t count = head.size() + tail.size();
  // "::" must stand for at least one group, so seven written groups are the most beside it;
  // without it exactly eight are needed. This also refuses empty text.
  if (compressed ? count > 7 : count != 8) return false;
  std::fill(std::begin(bytes), std::end(bytes), std::uint8_t{0});
  std::size_t at = 0;
  for (const std::uint16_t group : head) {
    bytes[at++] = static_cast<std::uint8_t>(group >> 8);
    bytes[at++] = static_cast<std::uint8_t>(group & 0xff);
  }
  at = 16 - 2 * tail.size();
  for (const std::uint16_t group : tail) {
    bytes[at++] = static_cast<std::uint8_t>(group >> 8);
    bytes[at++] = static_cast<std::uint8_t>(group & 0xff);
  }
  return true;
}

}  // namespace fenro::internal::url
