#include "framework/pkg/application/page_bridge/asset_router.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenro::application {
namespace {

namespace httpmodel = internal::httpmodel;

// The text is captured by value, so the handler may outlive the argument it was made from.
httpmodel::Handler answering(std::string text) {
  return [text](httpmodel::ResponseWriter& w, const httpmodel::Request&) { w.Write(text); };
}

httpmodel::ResponseRecorder get(const httpmodel::Handler& handler, const std::string& url) {
  httpmodel::Request r;
  r.URL = url;
  httpmodel::ResponseRecorder w;
  handler(w, r);
  return w;
}

TEST(FrameworkAssetRouter, TakesTheFrameworkPathsAndPassesEverythingElseOn) {
  frameworkRoutes routes{
      .eventPayload = answering("payload"),
      .stream = answering("stream"),
      .runtimeJS = [] { return std::string("runtime();"); },
      .transportJS = [] { return std::optional<std::string>("transport();"); },
      .fatal = [](const Error& err) { FAIL() << err.Text(); },
  };
  // The "app" handler stands for whatever comes after the router: a body of "app" means the router
  // let the request pass.
  httpmodel::Handler handler = frameworkAssetRouter(routes)(answering("app"));
  // The near misses matter most here. "/fenro/streams" lacks the closing slash of "/fenro/stream/"
  // and goes to the app, while "/fenro/runtime.js?v=2" still finds the runtime, since the query is
  // no part of the path compared.
  const struct {
    const char* url;
    int code;
    const char* body;
  } cases[] = {
      {"http://assets.localhost/fenro/eventpayload/0123", 200, "payload"},
      {"/fenro/stream/poll?x=1", 200, "stream"},
      {"/fenro/runtime.js", 200, "runtime();"},
      {"/fenro/runtime.js?v=2", 200, "runtime();"},
      {"/fenro/transport.js", 200, "transport();"},
      {"/fenro/custom.js", 404, "404 page not found\n"},  // even when the app has such a file
      {"/fenro/runtime.jsx", 200, "app"},
      {"/fenro/runtime.js/more", 200, "app"},
      {"/fenro/streams", 200, "app"},
      {"/index.html", 200, "app"},
  };
  for (const auto& c : cases) {
    httpmodel::ResponseRecorder w = get(handler, c.url);
    EXPECT_EQ(w.Code(), c.code) << c.url;
    EXPECT_EQ(w.Body(), c.body) << c.url;
  }
  EXPECT_EQ(get(handler, "/fenro/runtime.js").SentHeaders().Get("Content-Type"),
            "text/javascript; charset=utf-8");
}

TEST(FrameworkAssetRouter, MissingPartsOfThePageBridgeAnswerNotFoundOrEmpty) {
  frameworkRoutes routes{.eventPayload = answering("payload")};
  httpmodel::Handler handler = frameworkAssetRouter(routes)(answering("app"));
  EXPECT_EQ(get(handler, "/fenro/stream/x").Code(), 404);
  EXPECT_EQ(get(handler, "/fenro/runtime.js").Code(), 404);
  httpmodel::ResponseRecorder transport = get(handler, "/fenro/transport.js");
  EXPECT_EQ(transport.Code(), 200);
  EXPECT_EQ(transport.Body(), "");
  EXPECT_EQ(transport.SentHeaders().Get("Content-Length"), "0");
  // With no next handler, a path the router does not know is answered by the router itself.
  EXPECT_EQ(get(frameworkAssetRouter(routes)(nullptr), "/other").Code(), 404);
}

// A page that went away while its script was written.
class brokenWriter final : public httpmodel::ResponseWriter {
 public:
  httpmodel::Header& Headers() override { return headers_; }
  void WriteHeader(int) override {}
  // Reports that nothing was taken, whatever the length, which is what makes serving a script
  // fail.
  std::size_t Write(std::string_view) override { return 0; }

 private:
  httpmodel::Header headers_;
};

TEST(FrameworkAssetRouter, AScriptThatCannotBeWrittenIsFatal) {
  // The callback holds this list by reference, so it has to outlive the handler.
  std::vector<std::string> fatals;
  frameworkRoutes routes{
      .runtimeJS = [] { return std::string("runtime();"); },
      .transportJS = [] { return std::optional<std::string>("t();"); },
      .fatal = [&](const Error& err) { fatals.push_back(err.Text()); },
  };
  httpmodel::Handler handler = frameworkAssetRouter(routes)(nullptr);
  // The callback here only records and returns, so both scripts can be tried in one run and their
  // errors arrive in this order.
  for (const char* path : {"/fenro/runtime.js", "/fenro/transport.js"}) {
    brokenWriter w;
    httpmodel::Request r;
    r.URL = path;
    handler(w, r);
  }
  ASSERT_EQ(fatals.size(), 2u);
  EXPECT_TRUE(fatals[0].starts_with("unable to serve runtime.js: ")) << fatals[0];
  EXPECT_TRUE(fatals[1].starts_with("unable to serve transport.js: ")) << fatals[1];
}

}  // namespace
}  // namespace fenro::application
