// The stand-in's profiles under Wine, against the run's headless browser: one per user-data
// folder, shared by the environments of the folder while its browser runs, and keeping only its
// persistent cookies once its browser has ended, as a runtime's profile on disk does.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/webview2/browser_pages_testing.hpp"
#include "harness/webview2/page_server.hpp"

namespace fenro::internal::webview2::edge {
namespace {

using standin::pageRequest;
using standin::pageResponse;
using standin::pageServer;

using cookieListObject =
    handlerObject<com::ICoreWebView2GetCookiesCompletedHandler, HRESULT,
                  com::ICoreWebView2CookieList*, HRESULT, ICoreWebView2CookieList*>;

// The names of the cookies a webview's profile holds, sorted.
std::vector<std::string> cookieNames(ICoreWebView2* webview) {
  std::vector<std::string> names;
  auto second = webview->QueryInterface2();
  EXPECT_TRUE(second);
  if (!second) return names;
  auto manager = (*second)->GetCookieManager();
  EXPECT_TRUE(manager);
  if (!manager) return names;
  bool done = false;
  Handler<cookieListObject> listed(
      new cookieListObject([&](HRESULT code, ICoreWebView2CookieList* cookies) {
        done = true;
        EXPECT_EQ(code, S_OK);
        for (std::uint32_t i = 0; i < cookies->GetCount().value_or(0); ++i) {
          names.push_back((*cookies->GetItem(i))->GetName().value_or("?"));
        }
      }));
  EXPECT_TRUE((*manager)->GetCookies("", listed.Ref()));
  EXPECT_TRUE(pumpUntil([&] { return done; }));
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(BrowserPages, AFoldersProfileKeepsOnlyItsPersistentCookiesOnceItsBrowserEnded) {
  pageServer server([](const pageRequest&) {
    return pageResponse{.headers = {{"Set-Cookie", "kept=1; Path=/; Max-Age=3600"},
                                    {"Set-Cookie", "session=1; Path=/"}}};
  });
  ASSERT_TRUE(go(server.url("/")).success);
  const std::vector<std::string> both{"kept", "session"};
  EXPECT_EQ(cookieNames(webview.get()), both);
  {
    // While a page of the folder is open its browser runs: a new environment shares all of it.
    pageView same;
    openPageView(data.path(), same);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(cookieNames(same.webview.get()), both);
  }
  {
    standin::scratchFolder elsewhere;
    pageView other;
    openPageView(elsewhere.path(), other);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(cookieNames(other.webview.get()), std::vector<std::string>{})
        << "another folder's profile is its own";
  }
  // The last page of the folder closes: its browser ends, and starts again for the next one.
  webview.reset();
  ASSERT_TRUE(controller->Close());
  controller.reset();
  environment.reset();
  pageView again;
  openPageView(data.path(), again);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(cookieNames(again.webview.get()), std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace fenro::internal::webview2::edge
