// The recording backend: it remembers what the program asked, answers scripts and DevTools calls
// with the results a test chose, and keeps the profile's cookies in memory.

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <mutex>
#include <vector>

#include "harness/webview2/objects.hpp"

namespace harness::webview2 {
namespace {

// Guards the five variables below, which the backend's methods and the test's reads share. It is
// not recursive: code holding it must not call another method that takes it.
std::mutex recordLock;
std::vector<callRecord> calls;
std::vector<cookieRecord> jar;
std::wstring scriptJson = L"null";
std::int32_t devToolsCode = 0;
std::wstring devToolsJson = L"{}";

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The host and path of an http(s) URI, without port, query or fragment.
void splitUri(const std::wstring& uri, std::wstring& host, std::wstring& path) {
  // "Shop:8443/cart?id=1" has no scheme, so start is 0 and end is 9: the host "shop:8443" is cut
  // to "shop", and the path is the 5 characters from 9, "/cart". When a query or fragment follows
  // the host directly, the path stays "/".
  std::size_t start = uri.find(L"://");
  start = start == std::wstring::npos ? 0 : start + 3;
  std::size_t end = uri.find_first_of(L"/?#", start);
  host = lower(uri.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
  if (const std::size_t colon = host.find(L':'); colon != std::wstring::npos) host.resize(colon);
  path = L"/";
  if (end != std::wstring::npos && uri[end] == L'/') {
    const std::size_t stop = uri.find_first_of(L"?#", end);
    path = uri.substr(end, stop == std::wstring::npos ? std::wstring::npos : stop - end);
  }
}

}  // namespace

// Decides by domain and path alone. It takes no lock, so the recorder can call it while holding
// recordLock.
bool cookieSentTo(const cookieRecord& cookie, const std::wstring& uri) {
  std::wstring host, path;
  splitUri(uri, host, path);
  std::wstring domain = lower(cookie.domain);
  if (!domain.empty() && domain.front() == L'.') domain.erase(0, 1);
  const bool hostMatches =
      host == domain || (host.size() > domain.size() &&
                         host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                         host[host.size() - domain.size() - 1] == L'.');
  // An empty path counts as "/", which every path from splitUri starts with. The reference binds
  // to a temporary in either case and keeps it alive until the return.
  const std::wstring& prefix = cookie.path.empty() ? std::wstring(L"/") : cookie.path;
  return hostMatches && path.compare(0, prefix.size(), prefix) == 0;
}

namespace {

class recorder final : public backend {
 public:
  // Environment creation and version subscriptions are not recorded, so they never show in
  // callCount.
  void environmentCreated(const creationRecord&) override {}
  void newBrowserVersionAvailableAdded(std::int64_t) override {}
  void newBrowserVersionAvailableRemoved(std::int64_t) override {}

  void called(const callRecord& call) override {
    std::lock_guard guard(recordLock);
    calls.push_back(call);
  }
  std::wstring scriptResult(std::int32_t, const std::wstring&) override {
    std::lock_guard guard(recordLock);
    return scriptJson;
  }
  std::pair<std::int32_t, std::wstring> devToolsResult(std::int32_t, const std::wstring&,
                                                       const std::wstring&,
                                                       const std::wstring&) override {
    std::lock_guard guard(recordLock);
    return {devToolsCode, devToolsJson};
  }

  std::vector<cookieRecord> cookies(const std::wstring& uri) override {
    std::lock_guard guard(recordLock);
    std::vector<cookieRecord> out;
    for (const auto& cookie : jar) {
      // An empty URI lists the whole jar.
      if (uri.empty() || cookieSentTo(cookie, uri)) out.push_back(cookie);
    }
    return out;
  }
  // One profile: the views' cookies are all one jar's.
  void addOrUpdateCookie(std::int32_t, const cookieRecord& cookie) override {
    std::lock_guard guard(recordLock);
    // Name, domain without regard to case, and exact path identify a cookie. Replacing it in place
    // keeps its position in the jar. A leading dot counts here, so ".shop.test" and "shop.test"
    // are two cookies although cookieSentTo matches them alike.
    auto same = std::find_if(jar.begin(), jar.end(), [&](const cookieRecord& c) {
      return c.name == cookie.name && lower(c.domain) == lower(cookie.domain) &&
             c.path == cookie.path;
    });
    if (same != jar.end()) {
      *same = cookie;
    } else {
      jar.push_back(cookie);
    }
  }
  void deleteCookies(std::int32_t, const std::wstring& name, const std::wstring& domain,
                     const std::wstring& path, const std::wstring& uri) override {
    std::lock_guard guard(recordLock);
    // Each empty argument matches any cookie, and those given must all match; four empty ones
    // clear the jar.
    std::erase_if(jar, [&](const cookieRecord& c) {
      return (name.empty() || c.name == name) &&
             (domain.empty() || lower(c.domain) == lower(domain)) &&
             (path.empty() || c.path == path) && (uri.empty() || cookieSentTo(c, uri));
    });
  }
  void deleteAllCookies(std::int32_t) override {
    std::lock_guard guard(recordLock);
    jar.clear();
  }
};

std::atomic<backend*> chosenBackend{nullptr};

}  // namespace

bool backend::executeScript(std::int32_t view, const std::wstring& script, scriptDone done) {
  // Without a callback nothing is posted and scriptResult is not even asked.
  if (!done) return true;
  // The result is fixed now, before posting: a setScriptResult between this call and the delivery
  // does not change it.
  const std::wstring result = scriptResult(view, script);
  return post([done = std::move(done), result] { done(S_OK, result); });
}

bool backend::callDevTools(std::int32_t view, const std::wstring& session,
                           const std::wstring& method, const std::wstring& parameters,
                           devToolsDone done) {
  const auto [code, json] = devToolsResult(view, session, method, parameters);
  return post([done = std::move(done), code, json] { done(code, json); });
}

bool backend::listCookies(std::int32_t, const std::wstring& uri, cookiesDone done) {
  // Unlike the script and DevTools answers, the cookies are read when the task runs, so changes
  // made after the request are included. The task keeps `this`, so the backend must outlive it.
  return post([this, uri, done = std::move(done)] { done(cookies(uri)); });
}

backend& recordingBackend() {
  static recorder recording;
  return recording;
}

backend& currentBackend() {
  // Loaded once, so that the null test and the use see the same pointer even if useBackend runs in
  // between.
  backend* chosen = chosenBackend.load();
  return chosen != nullptr ? *chosen : recordingBackend();
}

// Keeps only the pointer, so the backend must live as long as it is chosen; null goes back to the
// recording one.
void useBackend(backend* chosen) {
  chosenBackend = chosen;
}

std::int32_t recordingReads::callCount() {
  std::lock_guard guard(recordLock);
  return static_cast<std::int32_t>(calls.size());
}

bool recordingReads::callAt(std::int32_t index, callRecord& out) {
  std::lock_guard guard(recordLock);
  // The index is checked under the same lock as the copy, since a reset after callCount may have
  // emptied the list. On false, `out` is left as it was.
  if (index < 0 || static_cast<std::size_t>(index) >= calls.size()) return false;
  out = calls[static_cast<std::size_t>(index)];
  return true;
}

std::vector<cookieRecord> recordingReads::allCookies() {
  std::lock_guard guard(recordLock);
  return jar;
}

void recordingReads::setScriptResult(const std::wstring& json) {
  std::lock_guard guard(recordLock);
  scriptJson = json;
}

void recordingReads::setDevToolsResult(std::int32_t code, const std::wstring& json) {
  // Both are set under one lock, so devToolsResult cannot pair a new code with old JSON.
  std::lock_guard guard(recordLock);
  devToolsCode = code;
  devToolsJson = json;
}

// Restores the initial values given at the top, which must stay in step with these. The chosen
// backend is left alone.
void recordingReads::reset() {
  std::lock_guard guard(recordLock);
  calls.clear();
  jar.clear();
  scriptJson = L"null";
  devToolsCode = 0;
  devToolsJson = L"{}";
}

}  // namespace harness::webview2
