/*
 * Translates between the runtime's values and the DevTools protocol's, in both directions where
 * both are needed: error texts, resource types, URL patterns, base64, request bodies, headers and
 * cookies. The functions keep no state between calls, so they can be used in any order; several
 * build on the base64 and UTF-8 conversions. The injected script is the page's side: it takes the
 * two bindings, removes them from the global object, and sends messages and menu reports through
 * them as JSON text.
 */
#include "harness/webview2/browser_mapping.hpp"

#include <wincrypt.h>

#include <iterator>
#include <map>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {

// Gives every document the runtime's `chrome.webview` before its own scripts run, and reports
// each context menu the page lets through (once its own listeners had the event: a menu the page
// cancelled shows nothing) with what lies under the pointer. The bindings are taken out of the
// page's reach; the source of a message is what the browser says sent it.
const char* const bridgeScript = R"js((() => {
  const post = globalThis.__standInWebMessage;
  const reportMenu = globalThis.__standInContextMenu;
  if (typeof post !== 'function') return;
  delete globalThis.__standInWebMessage;
  delete globalThis.__standInContextMenu;
  if (typeof reportMenu === 'function') {
    addEventListener('contextmenu', (event) => {
      // The event's path is empty once its dispatch is over.
      const path = event.composedPath();
      setTimeout(() => {
        if (event.defaultPrevented) return;
        const link = path.find((n) => (n instanceof HTMLAnchorElement || n instanceof HTMLAreaElement) && n.href);
        const media = path.find((n) => n instanceof HTMLImageElement || n instanceof HTMLMediaElement);
        const target = event.target;
        const editable = !!target && (target.isContentEditable === true ||
          ((target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) && !target.readOnly && !target.disabled));
        const selection = String(getSelection() || '');
        const kind = media instanceof HTMLImageElement ? 1 : media instanceof HTMLAudioElement ? 3 :
          media instanceof HTMLVideoElement ? 4 : selection ? 2 : 0;
        reportMenu(JSON.stringify({
          kind, editable,
          link: link ? link.href : null,
          linkText: link ? link.textContent.trim() : null,
          source: media ? (media.currentSrc || media.src || null) : null,
          selection: selection || null,
        }));
      }, 0);
    }, true);
  }
  const listeners = new EventTarget();
  const webview = {
    postMessage(message) { post(JSON.stringify(message)); },
    addEventListener(type, listener, options) { listeners.addEventListener(type, listener, options); },
    removeEventListener(type, listener, options) { listeners.removeEventListener(type, listener, options); },
  };
  Object.defineProperty(webview, '__standInDeliver', {
    value: (data) => { listeners.dispatchEvent(new MessageEvent('message', { data })); },
  });
  if (typeof globalThis.chrome !== 'object' || globalThis.chrome === null) globalThis.chrome = {};
  Object.defineProperty(globalThis.chrome, 'webview', { value: webview, enumerable: true });
})();)js";

// The runtime's status for the browser's network error text of a failed navigation.
std::uint32_t statusOf(const std::string& errorText) {
  // Built once, at the first call. The lookup needs the exact text, and several errors share a
  // status; an unlisted text gives the unknown status.
  static const std::map<std::string, std::uint32_t> known{
      {"net::ERR_CONNECTION_REFUSED", statusCannotConnect},
      {"net::ERR_CONNECTION_FAILED", statusCannotConnect},
      {"net::ERR_ADDRESS_UNREACHABLE", statusCannotConnect},
      {"net::ERR_NAME_NOT_RESOLVED", statusHostNameNotResolved},
      {"net::ERR_CONNECTION_RESET", statusConnectionReset},
      {"net::ERR_CONNECTION_ABORTED", statusConnectionAborted},
      {"net::ERR_CONNECTION_TIMED_OUT", statusTimeout},
      {"net::ERR_TIMED_OUT", statusTimeout},
      {"net::ERR_ABORTED", statusOperationCanceled},
  };
  auto found = known.find(errorText);
  return found != known.end() ? found->second : statusUnknown;
}

// HTML as a data URL, which the browser navigates to like any other.
std::string dataUrlOf(const std::wstring& html) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string url = "data:text/html;charset=utf-8,";
  // The bytes are unsigned so that those from 0x80 up give a valid digit index below. '<' is 0x3C
  // and becomes %3C; 'é' is two bytes in UTF-8 and becomes %C3%A9. Escaping '#' and '%' keeps them
  // from being read as URL syntax.
  for (const unsigned char c : utf8Of(html)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += digits[c >> 4];
      url += digits[c & 15];
    }
  }
  return url;
}

// The runtime's resource contexts (COREWEBVIEW2_WEB_RESOURCE_CONTEXT, from 1) by the protocol's
// resource type; 0 is every context.
constexpr const char* resourceTypes[] = {
    nullptr,    "Document",       "Stylesheet",  "Image",
    "Media",    "Font",           "Script",      "XHR",
    "Fetch",    "TextTrack",      "EventSource", "WebSocket",
    "Manifest", "SignedExchange", "Ping",        "CSPViolationReport",
    "Other",
};
// The index of "Other" in the table above; the two have to change together.
constexpr std::uint32_t otherContext = 16;

// Context 3 gives "Image". Both 0 and a number past the table give null, so a caller cannot tell
// every context from an unknown one.
const char* resourceTypeOf(std::uint32_t context) {
  return context != 0 && context < std::size(resourceTypes) ? resourceTypes[context] : nullptr;
}

std::uint32_t contextOf(const std::string& resourceType) {
  // Starts at 1 because entry 0 is a null pointer, which must not be compared with a string. A
  // type the table does not list counts as "Other".
  for (std::uint32_t i = 1; i < std::size(resourceTypes); ++i) {
    if (resourceType == resourceTypes[i]) return i;
  }
  return otherContext;
}

// A filter's URI as the protocol's pattern: the runtime's only wildcard is '*'.
std::string patternOf(const std::wstring& uri) {
  std::string pattern;
  for (const char c : utf8Of(uri)) {
    // The protocol also treats '?' as a wildcard and '\' as its escape, so both get a backslash to
    // stand for themselves: "/a?b=*" becomes "/a\?b=*". The '*' passes through unchanged.
    if (c == '?' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// Matches the whole URL, not a part of it, against a pattern in the form patternOf produces,
// taking one pattern element off per step.
bool patternTakes(std::string_view pattern, std::string_view url) {
  if (pattern.empty()) return url.empty();
  if (pattern[0] == '*') {
    // Lets the star take 0, 1, 2 and more characters until the rest fits. For "a*c" and "abc",
    // taking none leaves "c" against "bc", which fails; taking "b" leaves "c" against "c". The
    // bound includes the URL's full length, so a star at the end can take everything.
    for (std::size_t skip = 0; skip <= url.size(); ++skip) {
      if (patternTakes(pattern.substr(1), url.substr(skip))) return true;
    }
    return false;
  }
  if (url.empty()) return false;
  // An escaped character must be equal and uses up two characters of the pattern but one of the
  // URL. A lone backslash at the end is compared as itself below.
  if (pattern[0] == '\\' && pattern.size() > 1) {
    return pattern[1] == url[0] && patternTakes(pattern.substr(2), url.substr(1));
  }
  return (pattern[0] == '?' || pattern[0] == url[0]) &&
         patternTakes(pattern.substr(1), url.substr(1));
}

std::string base64Of(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return {};
  constexpr DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD size = 0;
  // The first call only asks for the size, which counts a terminating null; the second sets `size`
  // to the characters written without it, hence the final resize.
  CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, nullptr, &size);
  std::string out(size, '\0');
  CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, out.data(), &size);
  out.resize(size);
  return out;
}

std::optional<std::vector<std::uint8_t>> bytesOfBase64(const std::string& base64) {
  // Empty text is a valid, empty result; nullopt is kept for text that does not decode, so callers
  // can tell the two apart.
  if (base64.empty()) return std::vector<std::uint8_t>{};
  DWORD size = 0;
  if (!CryptStringToBinaryA(base64.data(), static_cast<DWORD>(base64.size()), CRYPT_STRING_BASE64,
                            nullptr, &size, nullptr, nullptr)) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(size);
  if (!CryptStringToBinaryA(base64.data(), static_cast<DWORD>(base64.size()), CRYPT_STRING_BASE64,
                            bytes.data(), &size, nullptr, nullptr)) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

// Prefers the base64 entries, which carry bytes exactly, and joins them in order. If the list is
// missing or one entry does not decode, the whole body comes from the `postData` text instead,
// never from a mix of the two. An entry without bytes adds nothing.
std::vector<std::uint8_t> postedBodyOf(const json& request) {
  const std::string posted = request.value("postData", "");
  const auto entries = request.find("postDataEntries");
  if (entries == request.end() || !entries->is_array()) return {posted.begin(), posted.end()};
  std::vector<std::uint8_t> body;
  for (const json& entry : *entries) {
    const auto part = bytesOfBase64(entry.value("bytes", ""));
    if (!part) return {posted.begin(), posted.end()};
    body.insert(body.end(), part->begin(), part->end());
  }
  return body;
}

// Yields an array of name and value pairs instead of an object, so a header that occurs twice in
// the parsed list keeps both values.
json headersOf(const std::wstring& text) {
  json out = json::array();
  for (const auto& [name, value] : parseHeaders(text)) {
    out.push_back({{"name", utf8Of(name)}, {"value", utf8Of(value)}});
  }
  return out;
}

cookieRecord protocolCookieRecord(const json& c) {
  cookieRecord cookie;
  cookie.name = wideOf(c.value("name", ""));
  cookie.value = wideOf(c.value("value", ""));
  cookie.domain = wideOf(c.value("domain", ""));
  cookie.path = wideOf(c.value("path", "/"));
  // The session flag wins over any expiry given; -1 stands for a cookie that ends with the
  // session, also when no expiry is reported.
  cookie.expires = c.value("session", false) ? -1 : c.value("expires", -1.0);
  cookie.httpOnly = c.value("httpOnly", false);
  cookie.secure = c.value("secure", false);
  const std::string sameSite = c.value("sameSite", "Lax");
  // The numbers are 0 for None, 1 for Lax and 2 for Strict, the order of `sameSites` in
  // protocolCookieParam. A missing or unfamiliar value becomes Lax.
  cookie.sameSite = sameSite == "None" ? 0 : sameSite == "Strict" ? 2 : 1;
  return cookie;
}
// A domain with a leading dot is the domain's and its subdomains'; without, the host's only,
// which the browser is told through a URL.
json protocolCookieParam(const cookieRecord& cookie, double expires) {
  static constexpr const char* sameSites[] = {"None", "Lax", "Strict"};
  json param{{"name", utf8Of(cookie.name)},
             {"value", utf8Of(cookie.value)},
             {"path", utf8Of(cookie.path.empty() ? std::wstring(L"/") : cookie.path)},
             {"httpOnly", cookie.httpOnly},
             {"secure", cookie.secure}};
  if (cookie.domain.starts_with(L".")) {
    param["domain"] = utf8Of(cookie.domain);
  } else {
    // The path is read back from `param`, where an empty one has already become "/". The scheme
    // follows the secure flag, as a secure cookie belongs to an https address.
    param["url"] = std::string(cookie.secure ? "https://" : "http://") + utf8Of(cookie.domain) +
                   param["path"].get<std::string>();
  }
  // The check also guards the array index; a number outside 0 to 2 leaves the attribute out.
  if (cookie.sameSite >= 0 && cookie.sameSite <= 2) param["sameSite"] = sameSites[cookie.sameSite];
  // Leaving the expiry out makes a session cookie, the counterpart of the -1 set in
  // protocolCookieRecord.
  if (expires != -1) param["expires"] = expires;
  return param;
}

}  // namespace harness::webview2
