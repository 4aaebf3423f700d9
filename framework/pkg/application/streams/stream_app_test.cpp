// Streams in the application: a handler registered with App::HandleStream answers pages through
// the application's asset server, sees the page's window, and a window's end ends its streams.

#include <gtest/gtest.h>

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/core/asset_server.hpp"
#include "framework/pkg/application/streams/stream_testing.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application {
namespace {

using namespace streamtesting;

// Takes one page through a refused open, an echo, the loss of its window and the end of the
// application, checking the status of each request.
TEST(StreamApp, AHandlerOfTheApplicationAnswersThroughItsAssetServerUntilItsWindowGoes) {
  // Puts the replaced factories back when the test ends, so it has to be made before they are
  // changed.
  testing::savedFactories restore;
  // Both factories must be set before runningApp creates the application, or it would not be built
  // with these parts.
  testing::parts().newStreamManager = [](App& app) -> std::unique_ptr<streamEndpoint> {
    return newPageStreams(app.Host(), quickPolls());
  };
  testing::parts().newAssetServer = [](AssetServerOptions options) {
    return newApplicationAssetServer(std::move(options));
  };
  Options options;
  options.Assets.Handler = [](httpmodel::ResponseWriter& w, const httpmodel::Request&) {
    w.Write("app");
  };
  testing::runningApp r(options);
  App& app = *r.app;
  ASSERT_NE(app.streams, nullptr);
  ASSERT_NE(app.assets, nullptr);
  std::shared_ptr<WebviewWindow> window = app.Window.NewWithOptions(testing::named("streaming"));

  testing::seenList<std::string> windows;
  app.HandleStream("echo", [&windows](const std::shared_ptr<StreamConn>& conn) {
    auto window = conn->Window();
    windows.add(window ? window->Name() : "none");
    // Echoes until Receive fails, which is how the handler learns that its stream has ended.
    while (Result<std::string> message = conn->Receive()) {
      if (!conn->Send(std::move(*message))) return;
    }
  });
  // Refused names leave the registry as it was.
  app.HandleStream("", [](const std::shared_ptr<StreamConn>&) {});
  // A null handler must not displace the "echo" registered above; the open further down relies on
  // it.
  app.HandleStream("echo", nullptr);

  // Calls the asset server directly with a recorder, so no web view or network is involved.
  auto serve = [&](const httpmodel::Request& request) {
    httpmodel::ResponseRecorder w;
    app.assets->ServeHTTP(w, request);
    return answer{w.Code(), w.Body(), w.SentHeaders()};
  };
  page p;
  p.window = window->ID();
  // Copied before the token is set, so this page names the right window but cannot prove that it
  // belongs to it.
  page foreign = p;
  p.pageToken = window->pageToken();
  ASSERT_EQ(serve(foreign.open(1, "echo")).status, 403) << "a page without its window's token";
  ASSERT_EQ(serve(p.open(1, "echo")).status, 204);
  ASSERT_EQ(serve(p.send(1, frameKind::data, "ping")).status, 204);
  std::vector<outFrame> seen;
  // The two frames may come in one poll or in several, so they are collected until both are there.
  ASSERT_TRUE(eventually([&] {
    answer got = serve(p.poll());
    if (std::optional<pollAnswer> read = got.status == 200 ? readFrames(got.body) : std::nullopt) {
      for (outFrame& frame : read->frames) seen.push_back(std::move(frame));
    }
    return seen.size() >= 2;
  }));
  EXPECT_EQ(seen, (std::vector<outFrame>{{1, frameKind::open, ""}, {1, frameKind::data, "ping"}}));
  EXPECT_EQ(windows.get(), std::vector<std::string>{"streaming"});

  window->markAsDestroyed();
  // The page was known until its window went, so it gets 410 and not the 403 of a page without a
  // valid token.
  EXPECT_EQ(serve(p.poll()).status, 410);
  EXPECT_EQ(serve(p.open(2, "echo")).status, 410) << "the window's page load is retired";
  r.start();
  app.Quit();
  ASSERT_TRUE(r.wait());
  page later = p;
  // A new generation stands for a new page load, so the refusal cannot come from the retired one.
  later.generation = 2;
  // The window has left with the shut-down, and with it its token.
  EXPECT_EQ(serve(later.open(1, "echo")).status, 403) << "no session after shut-down";
}

}  // namespace
}  // namespace fenro::application
