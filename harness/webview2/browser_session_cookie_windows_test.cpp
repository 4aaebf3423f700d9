// The service's login kept across restarts, under Wine against the run's headless browser: the
// framework's cookie walk gives the session cookie a page set an expiry, which the browser's
// profile of the user-data folder really keeps once the folder's browser has ended.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "framework/internal/webview2/pkg/edge/koravel_cookies.hpp"
#include "harness/webview2/browser_pages_testing.hpp"
#include "harness/webview2/page_server.hpp"

namespace fenro::internal::webview2::edge {
namespace {

using standin::pageRequest;
using standin::pageResponse;
using standin::pageServer;

using keptCookiesListed =
    handlerObject<com::ICoreWebView2GetCookiesCompletedHandler, HRESULT,
                  com::ICoreWebView2CookieList*, HRESULT, ICoreWebView2CookieList*>;

struct storedCookie {
  std::string value;
  double expires = 0;
};

Result<w32::ComPtr<ICoreWebView2CookieManager>> cookieManagerOf(ICoreWebView2* webview) {
  auto second = webview->QueryInterface2();
  if (!second) return std::unexpected(second.error());
  return (*second)->GetCookieManager();
}

// The webview's profile's cookies, by path.
std::map<std::string, storedCookie> storedCookies(ICoreWebView2* webview) {
  std::map<std::string, storedCookie> out;
  auto manager = cookieManagerOf(webview);
  EXPECT_TRUE(manager);
  if (!manager) return out;
  bool done = false;
  Handler<keptCookiesListed> listed(
      new keptCookiesListed([&](HRESULT code, ICoreWebView2CookieList* cookies) {
        done = true;
        EXPECT_EQ(code, S_OK);
        for (std::uint32_t i = 0; i < cookies->GetCount().value_or(0); ++i) {
          auto cookie = *cookies->GetItem(i);
          out[cookie->GetPath().value_or("?")] = {cookie->GetValue().value_or("?"),
                                                  cookie->GetExpires().value_or(0)};
        }
      }));
  EXPECT_TRUE((*manager)->GetCookies("", listed.Ref()));
  EXPECT_TRUE(pumpUntil([&] { return done; }));
  return out;
}

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST_F(BrowserPages, AKeptSessionCookieOutlivesTheBrowserOfItsFolderAndTheOthersStayAsTheyWere) {
  // As the service sets it, beside two that the rule leaves alone: one without HttpOnly, and one
  // that is persistent already. Each at a path of its own, so that all are the same cookie's name.
  pageServer server([](const pageRequest& r) {
    // Only the page sets them: the browser's own ask for an icon would set them again.
    if (r.path != "/a/b/") return pageResponse{.status = 404, .body = "none"};
    return pageResponse{
        .headers = {
            {"Set-Cookie", "Neos_Flow_Session=login; Path=/; HttpOnly"},
            {"Set-Cookie", "Neos_Flow_Session=plain; Path=/a"},
            {"Set-Cookie", "Neos_Flow_Session=lasting; Path=/a/b; HttpOnly; Max-Age=3600"}}};
  });
  ASSERT_TRUE(go(server.url("/a/b/")).success);
  const auto set = storedCookies(webview.get());
  ASSERT_EQ(set.size(), 3u);
  EXPECT_LE(set.at("/").expires, 0) << "the browser would drop it at its end";

  auto manager = cookieManagerOf(webview.get());
  ASSERT_TRUE(manager);
  std::optional<std::optional<Error>> outcome;
  const double before = secondsNow();
  // An address all three are sent to: the rule alone picks the one kept.
  keepKoravelSessionCookie(std::move(*manager), server.url("/a/b/"), "127.0.0.1",
                           [&](std::optional<Error> err) { outcome = std::move(err); });
  ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
  ASSERT_FALSE(*outcome) << (*outcome)->Text();

  const double month = 30 * 86400.0;
  const auto kept = storedCookies(webview.get());
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_GE(kept.at("/").expires, before + month - 1);
  EXPECT_LE(kept.at("/").expires, secondsNow() + month + 1);
  EXPECT_EQ(kept.at("/a").expires, set.at("/a").expires);
  EXPECT_EQ(kept.at("/a/b").expires, set.at("/a/b").expires);

  // The folder's last page closes, its browser ends; the next environment of the folder is a new
  // run of the program with the same profile.
  webview.reset();
  ASSERT_TRUE(controller->Close());
  controller.reset();
  environment.reset();
  pageView again;
  openPageView(data.path(), again);
  ASSERT_FALSE(HasFatalFailure());
  const auto restarted = storedCookies(again.webview.get());
  ASSERT_EQ(restarted.count("/"), 1u) << "the login did not survive the restart";
  EXPECT_EQ(restarted.at("/").value, "login");
  EXPECT_EQ(restarted.at("/").expires, kept.at("/").expires);
  EXPECT_EQ(restarted.count("/a"), 0u) << "a session cookie the rule left alone goes as before";
  EXPECT_EQ(restarted.count("/a/b"), 1u);
}

}  // namespace
}  // namespace fenro::internal::webview2::edge
