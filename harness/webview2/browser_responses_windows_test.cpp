// The stand-in's responses received under Wine, against the run's headless browser: every
// response of the page's requests reaches the program with the request it answers, redirects
// included, with the headers the wire carried.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/internal/webview2/pkg/edge/koravel_com.hpp"
#include "harness/webview2/browser_pages_testing.hpp"
#include "harness/webview2/page_server.hpp"

namespace fenro::internal::webview2::edge {
namespace {

using standin::pageRequest;
using standin::pageResponse;
using standin::pageServer;

// What the test keeps of a response after its COM objects are released; setCookie stays empty when
// the header is missing.
struct seenResponse {
  std::string method;
  std::string uri;
  int status = 0;
  std::string setCookie;
};

// The redirect, the page, its script and its POST make four responses. The first two follow from
// one another and are checked in order; the last two may come either way round.
TEST_F(BrowserPages, EveryResponseReachesTheProgramWithItsRequest) {
  pageServer server([](const pageRequest& r) {
    if (r.path == "/start") return pageResponse{.status = 302, .headers = {{"Location", "/page"}}};
    if (r.path == "/page") {
      return pageResponse{.headers = {{"Set-Cookie", "Neos_Flow_Session=abc; Path=/; HttpOnly"}},
                          .body =
                              "<script src='/script.js'></script>"
                              "<script>fetch('/api', {method: 'POST'})</script>"};
    }
    if (r.path == "/script.js") return pageResponse{.contentType = "text/javascript"};
    return pageResponse{.status = 404, .body = "none"};
  });
  std::vector<seenResponse> seen;
  auto* handler = newKoravelEventCallback([&](void*, void* args) {
    auto* received = static_cast<com::ICoreWebView2WebResourceResponseReceivedEventArgs*>(args);
    com::ICoreWebView2WebResourceRequest* request = nullptr;
    com::ICoreWebView2WebResourceResponseView* response = nullptr;
    EXPECT_EQ(received->vtbl->GetRequest(received, &request), S_OK);
    EXPECT_EQ(received->vtbl->GetResponse(received, &response), S_OK);
    seenResponse r;
    // One pointer serves all the text getters, so takeText() must copy each result before the next
    // call overwrites it.
    LPWSTR text = nullptr;
    request->vtbl->GetMethod(request, &text);
    r.method = takeText(text);
    request->vtbl->GetUri(request, &text);
    r.uri = takeText(text);
    // The browser may ask for an icon of its own accord.
    if (r.uri.ends_with("/favicon.ico")) {
      // An icon's response would be a fifth and break the exact count below. This early return has
      // to release both objects itself.
      request->vtbl->Release(request);
      response->vtbl->Release(response);
      return S_OK;
    }
    response->vtbl->GetStatusCode(response, &r.status);
    com::ICoreWebView2HttpResponseHeaders* headers = nullptr;
    EXPECT_EQ(response->vtbl->GetHeaders(response, &headers), S_OK);
    // On failure the pointer may still be the URI's, which takeText() has already consumed, so it
    // is read only after S_OK.
    if (headers->vtbl->GetHeader(headers, L"Set-Cookie", &text) == S_OK)
      r.setCookie = takeText(text);
    headers->vtbl->Release(headers);
    request->vtbl->Release(request);
    response->vtbl->Release(response);
    seen.push_back(r);
    return S_OK;
  });
  auto second = webview->QueryInterface2();
  ASSERT_TRUE(second);
  auto* raw2 = static_cast<com::ICoreWebView2_2*>(second->get());
  EventRegistrationToken token{};
  ASSERT_EQ(raw2->vtbl->AddWebResourceResponseReceived(
                raw2, reinterpret_cast<com::IUnknown*>(handler), &token),
            S_OK);
  // The test gives up its own reference; by COM's rules the registration holds another while the
  // handler is in use.
  koravelRelease(handler);

  ASSERT_TRUE(go(server.url("/start")).success);
  // Waiting for at least four and then requiring exactly four also catches a surplus response that
  // has arrived by then.
  ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 4; })) << seen.size() << " responses";
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].uri, server.url("/start"));
  EXPECT_EQ(seen[0].status, 302);
  EXPECT_EQ(seen[1].uri, server.url("/page"));
  EXPECT_EQ(seen[1].status, 200);
  EXPECT_EQ(seen[1].setCookie, "Neos_Flow_Session=abc; Path=/; HttpOnly")
      << "the wire's own header, which the protocol's response leaves out";
  // Script and fetch are loaded independently, so their lines are sorted before the comparison.
  std::vector<std::string> rest{seen[2].method + " " + seen[2].uri,
                                seen[3].method + " " + seen[3].uri};
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"GET " + server.url("/script.js"),
                                            "POST " + server.url("/api")}));
  // The callback writes to a local vector by reference, so it is unregistered before that vector
  // goes.
  ASSERT_EQ(raw2->vtbl->RemoveWebResourceResponseReceived(raw2, token), S_OK);
}

}  // namespace
}  // namespace fenro::internal::webview2::edge
