/*
 * Turns identifier text into its binary form, judges result codes, and answers small questions
 * about runtime versions and HTTP status codes. Failures come back as values: a null pointer, an
 * unexpected result or an empty text. The two shared errors are single objects that callers
 * compare by identity, while the errors made from result codes are built anew for each failure.
 */
#include "framework/internal/webview2/pkg/edge/conventions.hpp"

#include <fmt/format.h>

#include "framework/internal/webview2/webviewloader/version.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::internal::webview2::edge {

namespace {

// The value of one hex digit in either case, or -1 for another character; 'b' gives 98 - 97 + 10 =
// 11. The caller must test for the negative value before combining digits.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The length picks the form: 38 with braces, 36 with hyphens, 32 bare. Each accepted form is
// reduced to 32 characters in digits, and one loop then decodes them, so that loop is where a
// character that is not hex is refused.
std::unique_ptr<Guid> NewGUID(std::string_view text) {
  std::string digits;
  switch (text.size()) {
    case 38:
      if (text.front() != '{' || text.back() != '}') return nullptr;
      // Dropping the braces leaves 36 characters, which the next case checks as the hyphenated
      // form.
      text = text.substr(1, 36);
      [[fallthrough]];
    case 36:
      for (std::size_t i = 0; i < text.size(); ++i) {
        const bool separator = i == 8 || i == 13 || i == 18 || i == 23;
        // Refuses both a missing hyphen and one in the wrong place. Four of the 36 characters are
        // separators, so exactly 32 are collected.
        if (separator != (text[i] == '-')) return nullptr;
        if (!separator) digits.push_back(text[i]);
      }
      break;
    case 32:
      digits = text;
      break;
    default:
      return nullptr;
  }
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 16; ++i) {
    // Two characters make one byte: "4D" gives 4 * 16 + 13 = 77, which is 0x4D. The last index is
    // 2 * 15 + 1 = 31, within the 32 characters that both paths guarantee.
    const int high = hexValue(digits[2 * i]);
    const int low = hexValue(digits[2 * i + 1]);
    if (high < 0 || low < 0) return nullptr;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  auto guid = std::make_unique<Guid>();
  // The first three fields are numbers written with the highest byte first, so they are put
  // together by shifts and not copied, which would reverse them on a little-endian machine. Bytes
  // 01 23 45 67 become 0x01234567; the last eight bytes keep their text order.
  guid->Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                (std::uint32_t{bytes[2]} << 8) | bytes[3];
  guid->Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  guid->Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (std::size_t i = 0; i < 8; ++i) guid->Data4[i] = bytes[8 + i];
  return guid;
}

Result<> checkHRESULT(std::int32_t hr) {
  if (hr != 0) return std::unexpected(w32::NewSystemError(static_cast<std::uint32_t>(hr)));
  return {};
}

// Differs from checkHRESULT only for positive codes: 1 passes here and fails there.
Result<> checkNegativeHRESULT(std::int32_t hr) {
  if (hr < 0) return std::unexpected(w32::NewSystemError(static_cast<std::uint32_t>(hr)));
  return {};
}

const Error& errUnknownResult() {
  // The local static gives each caller the same object, which identity comparison needs; an error
  // newly made from the same text does not match it.
  static const Error err("unknown error");
  return err;
}

const Error& unsupportedCapabilityError() {
  static const Error err("unsupported capability");
  return err;
}

bool HasCapability(std::string_view runtimeVersion, std::string_view minimum) {
  const auto order = webviewloader::CompareBrowserVersions(runtimeVersion, minimum);
  // An equal version is enough. A comparison without a value, which is how an unreadable version
  // shows up, counts as not capable.
  return order.has_value() && *order >= 0;
}

std::string coInitializeWarning(std::int32_t hr) {
  // The cast makes the code print as its bit pattern; as a signed number 0x80010106 would come out
  // as -7ffefefa.
  return fmt::format("Warning: CoInitializeEx call failed: E={:08x}",
                     static_cast<std::uint32_t>(hr));
}

// The views point at string literals, so they stay valid for the whole run. The phrases for 413,
// 414 and 416 are the older wordings, so callers should branch on the code and not on the text.
std::string_view httpReasonPhrase(int code) {
  switch (code) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

}  // namespace fenro::internal::webview2::edge
