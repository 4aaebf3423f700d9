/*
 * Runs a real AssetServer in process: a test builds Options, passes them to made(), sends requests
 * through ServeHTTP and checks what a recording writer kept. The handlers and middleware are small
 * lambdas whose bodies say who answered, so the body alone shows which link of the chain took a
 * request. Tests on logging pass a logRecorder's logger in the Options and look records up by
 * message afterwards. Routes are attached before the first request, as the server requires.
 */
#include "framework/internal/assetserver/asset_server.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/internal/assetserver/asset_testing.hpp"

namespace fenro::internal::assetserver {
namespace {

using testing::attrText;
using testing::logRecorder;

// Echoes the URL it was handed, so a test sees what the server left of it: with the route /api, a
// request for /api/v2/list arrives here as /v2/list.
httpmodel::Handler answering(std::string text) {
  return [text](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
    w.Headers().Set("Content-Type", "text/plain");
    w.Write(text + " " + r.URL);
  };
}

// A middleware that answers the paths under `prefix` itself.
Middleware taking(std::string prefix, std::string text) {
  // When the prefix matches, next is not called, so nothing further in, not even a middleware with
  // a longer prefix, sees the request.
  return [prefix, text](httpmodel::Handler next) {
    return [prefix, text, next](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
      if (r.Path().starts_with(prefix)) {
        w.Headers().Set("Content-Type", "text/plain");
        w.Write(text);
      } else {
        next(w, r);
      }
    };
  };
}

// Uses EXPECT because gtest's ASSERT macros work only in functions that return void. The message
// is evaluated only on failure, so error() is not read from a server that was made. A refused set
// of options gives null.
std::shared_ptr<AssetServer> made(Options options) {
  Result<std::shared_ptr<AssetServer>> server = NewAssetServer(std::move(options));
  EXPECT_TRUE(server) << server.error().Text();
  return server ? *server : nullptr;
}

// ServeHTTP runs the chain on the calling thread, so the recorder holds the whole answer once it
// returns.
httpmodel::ResponseRecorder get(AssetServer& server, const std::string& url,
                                const httpmodel::Header& headers = {}) {
  httpmodel::Request r;
  r.URL = url;
  r.Headers = headers;
  httpmodel::ResponseRecorder w;
  server.ServeHTTP(w, r);
  return w;
}

TEST(AssetServerOptions, ServingNothingOfTheApplicationsIsRefused) {
  Result<std::shared_ptr<AssetServer>> none = NewAssetServer({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(),
            "AssetServer options invalid: either Handler or Middleware must be set");
  // Either one alone is enough, and the other may stay empty.
  EXPECT_TRUE(NewAssetServer({.Handler = answering("app")}));
  EXPECT_TRUE(NewAssetServer({.Middleware = taking("/fenro/", "framework")}));
}

TEST(AssetServer, TheChainRunsMiddlewareThenTheIndexThenServiceRoutesThenTheApplication) {
  // Both middlewares match /fenro/runtime. The first in the list is the outermost and answers
  // "framework", so the body "t" must not appear.
  auto server = made({
      .Handler = answering("app"),
      .Middleware =
          ChainMiddleware({taking("/fenro/", "framework"), taking("/fenro/runtime", "t")}),
  });
  server->AttachServiceHandler("/api", answering("api"));
  // Also matches /api/v2/list, but /api was attached earlier and wins. A longer route has to be
  // attached before a shorter one that begins it.
  server->AttachServiceHandler("/api/v2", answering("never: /api came first"));
  server->AttachServiceHandler("/status", answering("status"));
  // Each body is the answering handler's text, a space and the URL it received. %61 is the letter
  // a, so /st%61tus/x matches /status and leaves /x, while the remainder keeps its own escapes
  // (/a%20b). The query stays on the URL as well.
  const struct {
    const char* url;
    const char* body;
  } cases[] = {
      {"/fenro/runtime", "framework"},  // the outermost middleware first
      {"/index.html", "app /index.html"},
      {"/", "app /"},
      {"", "app "},
      {"/api/v2/list?page=2", "api /v2/list?page=2"},
      {"/apix", "api x"},  // a route is a plain text prefix
      {"/api", "api "},
      {"/status/a%20b", "status /a%20b"},
      {"/st%61tus/x", "status /x"},  // compared as the page meant it
      {"/other", "app /other"},
  };
  for (const auto& c : cases) {
    httpmodel::ResponseRecorder w = get(*server, c.url);
    EXPECT_EQ(w.Code(), 200) << c.url;
    EXPECT_EQ(w.Body(), c.body) << c.url;
  }
}

TEST(AssetServer, WithoutAnApplicationHandlerTheIndexFallsBackAndTheRestIsNotFound) {
  // The middleware is there because options without a handler need one to be accepted; it takes
  // none of the paths asked for below.
  auto server = made({.Middleware = taking("/fenro/", "framework")});
  for (const char* url : {"/", "/index.html", "", "/?v=1"}) {
    httpmodel::ResponseRecorder w = get(*server, url);
    EXPECT_EQ(w.Code(), 200) << url;
    EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "text/html; charset=utf-8") << url;
    // "index.html not found" is 20 bytes long, and the fallback page goes out with status 200, not
    // 404.
    EXPECT_EQ(w.SentHeaders().Get("Content-Length"), "20") << url;
    EXPECT_FALSE(w.SentHeaders().Has("X-Content-Type-Options")) << url;
    EXPECT_EQ(w.Body(), "index.html not found") << url;
  }
  // Near misses of the index path get no fallback. They reach the end of the chain, whose plain
  // error differs from the fallback page in status, type, nosniff header and final newline.
  for (const char* url : {"/other.js", "/index.htm", "/index.html/"}) {
    httpmodel::ResponseRecorder w = get(*server, url);
    EXPECT_EQ(w.Code(), 404) << url;
    EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "text/plain; charset=utf-8") << url;
    EXPECT_EQ(w.SentHeaders().Get("X-Content-Type-Options"), "nosniff") << url;
    EXPECT_EQ(w.Body(), "404 page not found\n") << url;
  }
}

TEST(AssetServer, AnApplicationIndexIsServedAndOnlyItsNotFoundFallsBack) {
  auto server = made({.Handler = [](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
    if (r.RawQuery() == "missing") {
      // Set before the 404 to prove that the headers of a discarded answer do not leak into the
      // fallback page that replaces it.
      w.Headers().Set("X-From-Handler", "1");
      httpmodel::Error(w, "nothing here", 404);
      return;
    }
    // Sets no content type, so the one checked below must come from these bytes.
    w.Write("<!doctype html><p>home</p>");
  }});
  httpmodel::ResponseRecorder home = get(*server, "/");
  EXPECT_EQ(home.Code(), 200);
  EXPECT_EQ(home.Body(), "<!doctype html><p>home</p>");
  EXPECT_EQ(home.SentHeaders().Get("Content-Type"), "text/html; charset=utf-8") << "sniffed";

  httpmodel::ResponseRecorder missing = get(*server, "/index.html?missing");
  // The handler's 404, its text and its header are all replaced. A 404 from the application on
  // another path is not covered by this rule.
  EXPECT_EQ(missing.Code(), 200);
  EXPECT_EQ(missing.Body(), "index.html not found");
  EXPECT_FALSE(missing.SentHeaders().Has("X-From-Handler"));
}

TEST(AssetServer, AWebSocketUpgradeIsRefusedWithNotImplemented) {
  auto server = made({.Handler = answering("app")});
  // The header's value is compared without regard to case, and the refusal has an empty body.
  for (const char* upgrade : {"websocket", "WebSocket", "WEBSOCKET"}) {
    httpmodel::Header h;
    h.Set("Upgrade", upgrade);
    httpmodel::ResponseRecorder w = get(*server, "/socket", h);
    EXPECT_EQ(w.Code(), 501) << upgrade;
    EXPECT_EQ(w.Body(), "") << upgrade;
  }
  httpmodel::Header other;
  // An upgrade to something other than a WebSocket is an ordinary request and reaches the
  // application.
  other.Set("Upgrade", "h2c");
  EXPECT_EQ(get(*server, "/socket", other).Code(), 200);
}

TEST(AssetServer, HandlersFindTheServersLoggerAndEachRequestIsLogged) {
  auto log = std::make_shared<logRecorder>();
  auto server = made({.Handler =
                          [](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
                            // The request below is built without a logger; the server puts its own
                            // into the copy that handlers see.
                            r.Logger.Info("handler ran", {{"path", r.Path()}});
                            w.WriteHeader(204);
                          },
                      .Logger = log->logger()});
  httpmodel::Header h;
  h.Set("x-fenro-window-id", "3");
  h.Set("x-fenro-window-name", "main");
  httpmodel::Request r;
  r.Method = "POST";
  r.URL = "/a%20b?x=1";
  r.Headers = h;
  httpmodel::ResponseRecorder w;
  server->ServeHTTP(w, r);
  EXPECT_EQ(w.Code(), 204);

  ASSERT_TRUE(log->find("handler ran"));
  // The handler's Path() is decoded, while the request log below keeps the path as it was sent,
  // %20 included. Both leave out the query.
  EXPECT_EQ(attrText(*log->find("handler ran"), "path"), "/a b");
  std::optional<logging::Record> line = log->find("Asset Request:");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->level, logging::Level::Debug);
  EXPECT_EQ(attrText(*line, "windowName"), "main");
  EXPECT_EQ(attrText(*line, "windowID"), "3");
  EXPECT_EQ(attrText(*line, "code"), "204");
  EXPECT_EQ(attrText(*line, "method"), "POST");
  EXPECT_EQ(attrText(*line, "path"), "/a%20b");
}

// A writer that takes nothing, as one whose page has gone.
class refusingWriter final : public httpmodel::ResponseWriter {
 public:
  httpmodel::Header& Headers() override { return headers_; }
  // Keeps every status, so a test can tell one answer from a second one sent after a failure.
  void WriteHeader(int status) override { statuses.push_back(status); }
  // Taking 0 bytes is how a writer reports failure here; there is no separate error.
  std::size_t Write(std::string_view) override { return 0; }
  std::vector<int> statuses;

 private:
  httpmodel::Header headers_;
};

TEST(AssetServer, WhatCannotBeWrittenIsLogged) {
  auto log = std::make_shared<logRecorder>();
  auto server = made({.Middleware = taking("/fenro/", "framework"), .Logger = log->logger()});
  refusingWriter w;
  httpmodel::Request r;
  // Without an application handler this leads to the fallback page, which is logged under the name
  // index.html.
  r.URL = "/";
  server->ServeHTTP(w, r);
  // The fallback page could not be written: the failure is logged; its status had gone out.
  std::optional<logging::Record> blob = log->find("Error writing file content.");
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->level, logging::Level::Error);
  EXPECT_EQ(attrText(*blob, "filename"), "index.html");
  // Exactly one status: after the 200 has gone out, the failed write must not add a 500.
  EXPECT_EQ(w.statuses, std::vector<int>{200});

  // A fresh recorder, because find() returns the first record with a message and must not meet
  // those of the first server.
  auto second = std::make_shared<logRecorder>();
  auto framework = made({.Middleware = taking("/fenro/", "framework"), .Logger = second->logger()});
  refusingWriter later;
  r.URL = "/fenro/x";
  framework->ServeHTTP(later, r);
  std::optional<logging::Record> data = second->find("Error writing response data.");
  ASSERT_TRUE(data);
  EXPECT_EQ(attrText(*data, "uri"), "/fenro/x");
  // The middleware ignores what Write returns, yet the loss is still reported: "framework" has 9
  // bytes and none were taken.
  EXPECT_EQ(attrText(*data, "error"), "short write: 0 of 9 bytes");
}

}  // namespace
}  // namespace fenro::internal::assetserver
