// The platform's asset server as the application makes it: the whole chain from a page's request
// to its answer, and the window it came from.

#include "framework/pkg/application/core/asset_server.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "framework/pkg/application/core/webview_asset_request.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application {
namespace {

namespace httpmodel = internal::httpmodel;
using testing::eventually;
using testing::runningApp;
using testing::savedFactories;

// A request's answer, kept whole.
class servedAnswer final : public internal::assetserver::ResponseWriter {
 public:
  httpmodel::Header& Headers() override { return recorder_.Headers(); }
  void WriteHeader(int status) override { recorder_.WriteHeader(status); }
  std::size_t Write(std::string_view data) override { return recorder_.Write(data); }
  [[nodiscard]] int Code() const override { return recorder_.Code(); }
  // Nothing is left to flush, since the recorder already holds the status and body.
  Result<> Finish() override { return {}; }
  // Status and body as one text.
  [[nodiscard]] std::string text() const {
    // An error body that names its own status shows it twice: code 404 with body "404 page not
    // found\n" gives "404 404 page not found\n".
    return std::to_string(recorder_.Code()) + " " + recorder_.Body();
  }

 private:
  httpmodel::ResponseRecorder recorder_;
};

// A page's request as the window's bridge gives it, closed once served.
class servedPageRequest final : public internal::assetserver::Request {
 public:
  servedPageRequest(std::string url, httpmodel::Header header)
      : url_(std::move(url)), header_(std::move(header)) {}
  Result<internal::httpmodel::Body> Body() override { return internal::httpmodel::Body(); }
  Result<> Close() override {
    // Closing may happen on another thread than the one polling closed(). The lock also orders
    // memory: once closed() is true, the answer written before Close can be read without a lock of
    // its own.
    std::lock_guard guard(mu_);
    closed_ = true;
    return {};
  }
  // Points into this object, so the header is valid only as long as the request is.
  Result<httpmodel::Header*> Header() override { return &header_; }
  Result<std::string> Method() override { return std::string("GET"); }
  internal::assetserver::ResponseWriter& Response() override { return answer_; }
  Result<std::string> URL() override { return url_; }
  [[nodiscard]] bool closed() {
    std::lock_guard guard(mu_);
    return closed_;
  }
  [[nodiscard]] const servedAnswer& answer() const { return answer_; }

 private:
  std::string url_;
  httpmodel::Header header_;
  servedAnswer answer_;
  std::mutex mu_;
  bool closed_ = false;
};

// A transport whose only working part is its HTTP middleware; starting and stopping succeed
// without doing anything.
class transportOfCalls final : public Transport, public TransportHTTPHandler {
 public:
  std::optional<std::string> JSClient() override { return std::nullopt; }
  Result<> Start(const conc::Context&, MessageProcessor&) override { return {}; }
  Result<> Stop() override { return {}; }
  internal::assetserver::Middleware Handler() override {
    return [](httpmodel::Handler next) {
      return [next](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
        // Every other path must go on to `next`, or the application's handler would not be
        // reached. `next` is captured by value because the returned handler outlives this call.
        if (r.Path() != "/fenro/runtime") {
          next(w, r);
          return;
        }
        w.Headers().Set("Content-Type", "application/json");
        w.Write("call");
      };
    };
  }
};

class routedService final : public HTTPService {
 public:
  void ServeHTTP(httpmodel::ResponseWriter& w, const httpmodel::Request& r) override {
    // Echoes the URL as the service sees it: "/svc/list?all=1" arrives as "/list?all=1", which
    // shows that the route is cut off and the query kept.
    w.Write("service " + r.URL);
  }
};

// The answer of the application's asset server to one page request of window 4, "main".
std::string served(App& app, const std::string& path, httpmodel::Header header = {},
                   unsigned windowID = 4) {
  auto page = std::make_shared<servedPageRequest>("http://fenro.localhost" + path, header);
  app.assets->ServeWebViewRequest(std::make_shared<webViewAssetRequest>(page, windowID, "main"));
  // The answer is read only after the request is closed, because it may be written on another
  // thread. A timeout fails the test but still returns whatever text there is, and the path in the
  // message tells which case it was.
  EXPECT_TRUE(eventually([&] { return page->closed(); })) << path;
  return page->answer().text();
}

TEST(ApplicationAssetServer, APageRequestRunsTheWholeChainAndNamesItsWindow) {
  // Made before the first factory is replaced and, as locals go in reverse order, destroyed after
  // `running`.
  savedFactories restore;
  testing::parts().newAssetServer = newApplicationAssetServer;
  testing::parts().newHTTPTransport = [](const logging::Logger&) {
    return std::make_shared<transportOfCalls>();
  };
  testing::parts().runtimeJS = [] { return std::string("runtime();"); };
  Options options;
  // The application's middleware sees a request before the framework's own paths do, so it can
  // answer even a path under "/fenro/". What it does not answer must be passed to `next`.
  options.Assets.Middleware = [](httpmodel::Handler next) {
    return [next](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
      if (r.Path() == "/fenro/custom.js") {
        w.Write("the application's own first");
        return;
      }
      next(w, r);
    };
  };
  // Writes the window headers into the body, so that the expected texts below can check which
  // window a request was given.
  options.Assets.Handler = [](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
    w.Write("app " + r.URL + " from " + r.Headers.Get("X-Fenro-Window-Id") + " " +
            r.Headers.Get("X-Fenro-Window-Name"));
  };
  options.Services.push_back(NewService(std::make_shared<routedService>(), {.Route = "/svc"}));
  runningApp running(options);
  running.start();
  App& app = *running.app;
  // Each row ends at a different stage or path of the chain: middleware, runtime script,
  // transport, service, and then the handler for whatever is left.
  const struct {
    const char* path;
    const char* answer;
  } cases[] = {
      {"/fenro/custom.js", "200 the application's own first"},
      {"/fenro/runtime.js", "200 runtime();"},
      {"/fenro/runtime", "403 403 forbidden\n"},  // from no page of a window
      {"/svc/list?all=1", "200 service /list?all=1"},
      {"/", "200 app / from 4 main"},
      {"/other", "200 app /other from 4 main"},
  };
  for (const auto& c : cases) EXPECT_EQ(served(app, c.path), c.answer) << c.path;
  // The same path that gave 403 above is let through to the transport when the request carries a
  // window's page token and comes with that window's ID. Window 4 is not used here, because the
  // token belongs to the window just made.
  std::shared_ptr<WebviewWindow> window = app.Window.NewWithOptions({.Name = "main"});
  httpmodel::Header ownPage;
  ownPage.Set("x-fenro-page-token", window->pageToken());
  EXPECT_EQ(served(app, "/fenro/runtime", ownPage, window->ID()), "200 call");

  // A page that names window 1, "settings", is still reported as window 4, "main": the headers it
  // sent are replaced, whatever their letter case.
  httpmodel::Header spoofed;
  spoofed.Set("x-fenro-window-id", "1");
  spoofed.Set("X-Fenro-Window-Name", "settings");
  EXPECT_EQ(served(app, "/page", spoofed), "200 app /page from 4 main");
}

TEST(ApplicationAssetServer, WithoutAnApplicationHandlerOnlyTheIndexIsAnswered) {
  savedFactories restore;
  testing::parts().newAssetServer = newApplicationAssetServer;
  runningApp running({});
  running.start();
  // Stops the test here on null, because served() calls through this pointer.
  ASSERT_NE(running.app->assets, nullptr);
  EXPECT_EQ(served(*running.app, "/"), "200 index.html not found");
  EXPECT_EQ(served(*running.app, "/index.html"), "200 index.html not found");
  EXPECT_EQ(served(*running.app, "/app.js"), "404 404 page not found\n");

  // The factory refuses options with neither handler nor middleware, yet the application above got
  // a server from empty options, so the application supplies one of the two itself.
  Result<std::shared_ptr<AssetServer>> none = newApplicationAssetServer({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(),
            "AssetServer options invalid: either Handler or Middleware must be set");
}

TEST(WebViewAssetRequest, TheWindowsHeadersReplaceThePagesAndAnUnnamedWindowSendsNoName) {
  httpmodel::Header sent;
  sent.Set("X-Fenro-Window-Name", "spoofed");
  sent.Set("Accept", "*/*");
  auto page = std::make_shared<servedPageRequest>("http://fenro.localhost/", sent);
  // With an empty name the page's own name header is removed and not replaced, so "spoofed" does
  // not get through. The ID 9 is added as text and Accept stays as sent.
  webViewAssetRequest unnamed(page, 9, "");
  Result<httpmodel::Header*> header = unnamed.Header();
  ASSERT_TRUE(header);
  EXPECT_EQ((*header)->All(),
            (httpmodel::Header::Map{{"Accept", {"*/*"}}, {"X-Fenro-Window-Id", {"9"}}}));
  EXPECT_EQ(unnamed.windowId(), 9u);
}

}  // namespace
}  // namespace fenro::application
