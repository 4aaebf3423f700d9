#include <chrono>
#include <memory>
#include <utility>

#include "framework/internal/webview2/pkg/edge/handlers.hpp"
#include "framework/internal/webview2/pkg/edge/koravel_cookies.hpp"
#include "framework/internal/webview2/pkg/edge/koravel_session_cookie.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::internal::webview2::edge {

namespace {

// One request for the cookies: the manager until the answer, and the caller's completion.
struct cookieRequest {
  w32::ComPtr<ICoreWebView2CookieManager> manager;
  std::string host;
  std::function<void(std::optional<Error>)> done;

  // A runtime that lets go of the completion without answering still gets its caller an answer.
  ~cookieRequest() { finish(Error("no cookie list returned")); }

  void finish(std::optional<Error> err) {
    manager.reset();
    if (auto report = std::exchange(done, nullptr)) report(std::move(err));
  }
};

// Keeps one cookie when the rule says so.
std::optional<Error> keepCookie(ICoreWebView2Cookie& cookie, ICoreWebView2CookieManager& manager,
                                std::string_view host, double expiry) {
  koravelCookieFacts facts;
  Result<std::string> name = cookie.GetName();
  if (!name) return name.error();
  if (*name != kKoravelSessionCookie) return std::nullopt;
  facts.name = std::move(*name);
  Result<std::string> domain = cookie.GetDomain();
  if (!domain) return domain.error();
  facts.domain = std::move(*domain);
  Result<bool> httpOnly = cookie.GetIsHttpOnly();
  if (!httpOnly) return httpOnly.error();
  facts.httpOnly = *httpOnly;
  Result<double> expires = cookie.GetExpires();
  if (!expires) return expires.error();
  facts.expires = *expires;
  if (!koravelKeepsCookie(facts, host)) return std::nullopt;
  if (Result<> put = cookie.PutExpires(expiry); !put) return put.error();
  if (Result<> written = manager.AddOrUpdateCookie(&cookie); !written) return written.error();
  return std::nullopt;
}

std::optional<Error> keepCookies(HRESULT code, ICoreWebView2CookieList* list,
                                 ICoreWebView2CookieManager& manager, std::string_view host) {
  if (code != S_OK) return w32::NewSystemError(static_cast<std::uint32_t>(code));
  if (list == nullptr) return Error("no cookie list returned");
  Result<std::uint32_t> count = list->GetCount();
  if (!count) return count.error();
  const double expiry = koravelSessionExpiry(std::chrono::system_clock::now());
  for (std::uint32_t i = 0; i < *count; ++i) {
    Result<w32::ComPtr<ICoreWebView2Cookie>> cookie = list->GetItem(i);
    if (!cookie) return cookie.error();
    if (!*cookie) continue;
    if (auto failed = keepCookie(*cookie->get(), manager, host, expiry)) return failed;
  }
  return std::nullopt;
}

}  // namespace

void keepKoravelSessionCookie(w32::ComPtr<ICoreWebView2CookieManager> manager,
                              const std::string& origin, std::string host,
                              std::function<void(std::optional<Error>)> done) {
  auto request = std::make_shared<cookieRequest>();
  request->manager = std::move(manager);
  request->host = std::move(host);
  request->done = std::move(done);
  // The runtime's reference alone keeps the completion: it answers once, after this returns.
  auto completion = newICoreWebView2GetCookiesCompletedHandler(
      [request](HRESULT code, ICoreWebView2CookieList* list) {
        if (!request->manager) return;  // answered already
        request->finish(keepCookies(code, list, *request->manager.get(), request->host));
      });
  if (Result<> asked = request->manager->GetCookies(origin, completion.Ref()); !asked) {
    request->finish(asked.error());
    return;
  }
  completion.Detach();
}

}  // namespace fenro::internal::webview2::edge
