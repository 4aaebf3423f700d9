/*
 * Builds applications whose transport, stream manager and asset server come from replaced
 * factories in testing::parts(), then checks what New wires together, how requests pass through
 * the middleware chain and in which order parts start and stop. The doubles write to a shared
 * journal, so one vector comparison covers both the calls and their order. Requests go straight
 * into the captured chainServer through fetch, without a browser. The doubles and lambdas hold
 * references to locals of the test, so those locals are declared before runningApp and outlive it.
 * The last test drives the message processor's call registry directly.
 */
#include "framework/pkg/application/page_bridge/page_bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "framework/pkg/application/core/event_ipc_transport.hpp"
#include "framework/pkg/application/events/payload_store.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/logging/text_handler.hpp"

namespace fenro::application {
namespace {

namespace httpmodel = internal::httpmodel;
using testing::runningApp;
using testing::savedFactories;

using journal = testing::seenList<std::string>;

// Stands in for the HTTP transport and journals its start and stop. Both the default factory and
// Options.Transport can supply it, since it depends on nothing but the journal.
class recordingTransport : public Transport, public TransportHTTPHandler {
 public:
  explicit recordingTransport(journal& j) : j_(j) {}
  std::optional<std::string> JSClient() override { return "client();"; }
  Result<> Start(const conc::Context&, MessageProcessor&) override {
    j_.add("start transport");
    return {};
  }
  // Fails on purpose after journaling, so that a test can see where the error ends up and that the
  // rest of the shutdown still runs.
  Result<> Stop() override {
    j_.add("stop transport");
    return std::unexpected(errs::Errorf("already stopped"));
  }
  // Answers the runtime path itself and hands everything else on. "/index.html" can therefore
  // reach the application's handler only because next is called here.
  internal::assetserver::Middleware Handler() override {
    return [](httpmodel::Handler next) {
      return [next](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
        if (r.Path() == "/fenro/runtime") {
          w.Write("call answered");
        } else {
          next(w, r);
        }
      };
    };
  }

 private:
  journal& j_;
};

// Adds the event listener interface to the same transport. That interface alone separates it from
// recordingTransport, for which New registers an EventIPCTransport as the receiver instead.
class listeningTransport final : public recordingTransport, public FenroEventListener {
 public:
  using recordingTransport::recordingTransport;
  void DispatchFenroEvent(const std::shared_ptr<CustomEvent>&) override {}
};

class recordingStreams final : public streamEndpoint {
 public:
  recordingStreams(journal& j, App& app) : j_(j), app_(app) {}
  void serveStream(httpmodel::ResponseWriter& w, const httpmodel::Request&) override {
    w.Write("stream");
  }
  // The first test's expected journal has no "handle" entry, so a stream handler registered by New
  // or during the run would fail its comparison.
  void handleStream(const std::string& name, StreamHandler) override { j_.add("handle " + name); }
  void dropWindow(unsigned) override {}
  // Probes the payload store at the moment of closing: a put that still succeeds changes the
  // journal text, which turns a wrong closing order into a failed comparison.
  void close() override {
    // The payload store closed first: it refuses to park.
    j_.add(app_.eventPayloads->put(1, "x") ? "close streams (payloads open)" : "close streams");
  }

 private:
  journal& j_;
  App& app_;
};

// The server as the page bridge makes it: only the chain around the application's handler.
class chainServer final : public AssetServer {
 public:
  // Composes the chain once, and ServeHTTP only runs the result. The options are moved into
  // options_ first, so the body has to read options_ and not the emptied parameter.
  explicit chainServer(AssetServerOptions options) : options_(std::move(options)) {
    handler_ = options_.Middleware(
        options_.Handler ? options_.Handler
                         : [](httpmodel::ResponseWriter& w, const httpmodel::Request&) {
                             httpmodel::Error(w, "404 page not found", 404);
                           });
  }
  void ServeHTTP(httpmodel::ResponseWriter& w, const httpmodel::Request& r) override {
    handler_(w, r);
  }
  void ServeWebViewRequest(const std::shared_ptr<webViewAssetRequest>&) override {}
  void AttachServiceHandler(const std::string& route, httpmodel::Handler handler) override {
    std::lock_guard guard(mu_);
    routes_.emplace_back(route, std::move(handler));
  }
  // Returns a copy made under the lock, so the caller can walk the routes while
  // AttachServiceHandler appends more.
  std::vector<std::pair<std::string, httpmodel::Handler>> routes() {
    std::lock_guard guard(mu_);
    return routes_;
  }

 private:
  AssetServerOptions options_;
  httpmodel::Handler handler_;
  std::mutex mu_;
  std::vector<std::pair<std::string, httpmodel::Handler>> routes_;
};

// Flattens a response into one comparable string: "unseen " if the application's middleware did
// not mark it, then the status code, then the body. A refusal by the guard reads "unseen 403 403
// forbidden\n", where the first 403 is the recorded code and the second belongs to the body.
std::string fetch(AssetServer& server, const std::string& path, httpmodel::Header header = {}) {
  httpmodel::Request r;
  r.URL = path;
  r.Headers = std::move(header);
  httpmodel::ResponseRecorder w;
  server.ServeHTTP(w, r);
  std::string seen = w.SentHeaders().Get("X-Seen-By").empty() ? "unseen " : "";
  return seen + std::to_string(w.Code()) + " " + w.Body();
}

TEST(PageBridge, NewWiresTheTransportStreamsAndAssetServerInOrder) {
  savedFactories restore;
  journal j;
  // Borrowed, not owned: app.assets keeps the server alive, so this pointer is good only as long
  // as the application in runningApp.
  chainServer* made = nullptr;
  testing::parts().newHTTPTransport = [&](const logging::Logger&) {
    return std::make_shared<recordingTransport>(j);
  };
  testing::parts().newStreamManager = [&](App& app) {
    return std::make_unique<recordingStreams>(j, app);
  };
  testing::parts().newAssetServer =
      [&](AssetServerOptions o) -> Result<std::shared_ptr<AssetServer>> {
    auto server = std::make_shared<chainServer>(std::move(o));
    made = server.get();
    return server;
  };
  // Counts how often the script is produced, to tell a kept script from one produced again for
  // each request.
  std::atomic<int> runtimeProduced{0};
  testing::parts().runtimeJS = [&] {
    runtimeProduced.fetch_add(1);
    return std::string("runtime();");
  };
  std::vector<std::string> errors;
  Options options;
  options.OnShutdown = [&] { j.add("on shutdown"); };
  options.ErrorHandler = [&](const Error& err) { errors.push_back(err.Text()); };
  options.Assets.Handler = [](httpmodel::ResponseWriter& w, const httpmodel::Request&) {
    w.Write("app");
  };
  options.Assets.Middleware = [](httpmodel::Handler next) {
    return [next](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
      // The mark is set before next runs, so it is present whichever later layer answers. Its
      // absence means that the request was stopped before this middleware.
      w.Headers().Set("X-Seen-By", "application middleware");
      next(w, r);
    };
  };
  runningApp r(options);
  App& app = *r.app;

  // The transport has already started although r.start() comes much later, so starting it belongs
  // to the construction of the application.
  EXPECT_EQ(j.get(), std::vector<std::string>{"start transport"});
  ASSERT_NE(app.messageProcessor, nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(app.assets.get(), made);
  {
    auto receivers = app.Event.pageReceivers();
    ASSERT_EQ(receivers.size(), 1u);
    EXPECT_NE(dynamic_cast<EventIPCTransport*>(receivers[0].get()), nullptr);
  }
  // The guard of the framework's own pages sees every request first and the application's
  // middleware next; then come the framework's paths, the transport and the application's
  // handler.
  // Registered without a native half, which this build cannot make.
  auto window = std::make_shared<WebviewWindow>(app.Window.host(), WebviewWindowOptions{});
  // The guard looks up the expected token by window id. Without this registration the two requests
  // with ownPage would find no token and get 403 like those without headers.
  app.Window.Add(window);
  httpmodel::Header ownPage;
  ownPage.Set("x-fenro-window-id", std::to_string(window->ID()));
  ownPage.Set("x-fenro-page-token", window->pageToken());
  // The wanted text also shows which layer answered. "/fenro/custom.js" gives 404 without
  // "unseen": it passed the application's middleware but was answered before the application's
  // handler, which would have written "app".
  const struct {
    const char* path;
    httpmodel::Header header;
    const char* want;
  } cases[] = {
      {"/fenro/runtime.js", {}, "200 runtime();"},
      {"/fenro/transport.js", {}, "200 client();"},
      {"/fenro/stream/poll", ownPage, "200 stream"},
      {"/fenro/runtime", ownPage, "200 call answered"},
      {"/fenro/stream/poll", {}, "unseen 403 403 forbidden\n"},
      {"/fenro/runtime", {}, "unseen 403 403 forbidden\n"},
      {"/fenro/custom.js", {}, "404 404 page not found\n"},
      {"/index.html", {}, "200 app"},
  };
  for (const auto& c : cases) EXPECT_EQ(fetch(*made, c.path, c.header), c.want) << c.path;
  (void)fetch(*made, "/fenro/runtime.js");
  // The script was fetched twice, once in the table and once just above, yet produced once.
  EXPECT_EQ(runtimeProduced.load(), 1);

  r.start();
  r.app->Quit();
  ASSERT_TRUE(r.wait());
  // Streams close while the transport is still up, and OnShutdown comes last. It runs even though
  // stopping the transport failed; that failure reaches the ErrorHandler as a single wrapped text.
  EXPECT_EQ(j.get(), (std::vector<std::string>{"start transport", "close streams", "stop transport",
                                               "on shutdown"}));
  EXPECT_EQ(errors, std::vector<std::string>{"failed to stop custom transport: already stopped"});
}

TEST(PageBridge, ATransportOfTheOptionsThatHearsEventsIsTheOnlyPageReceiver) {
  savedFactories restore;
  journal j;
  testing::parts().newHTTPTransport = [&](const logging::Logger&) -> std::shared_ptr<Transport> {
    ADD_FAILURE() << "the default transport was made although the options name one";
    return nullptr;
  };
  auto transport = std::make_shared<listeningTransport>(j);
  Options options;
  options.Transport = transport;
  runningApp r(options);
  EXPECT_EQ(r.app->transport, transport);
  auto receivers = r.app->Event.pageReceivers();
  ASSERT_EQ(receivers.size(), 1u);
  // The receiver must be the very object from the options, so the pointers are compared at its
  // FenroEventListener base.
  EXPECT_EQ(receivers[0].get(), static_cast<FenroEventListener*>(transport.get()));
}

// Empty factories leave their parts null instead of making New fail. The event receiver is still
// registered, so it depends on neither the transport nor the asset server.
TEST(PageBridge, WithoutThePageBridgeNewMakesOnlyTheProcessorAndTheEventReceiver) {
  savedFactories restore;
  testing::parts().newHTTPTransport = nullptr;
  testing::parts().newAssetServer = nullptr;
  testing::parts().newStreamManager = nullptr;
  runningApp r({});
  EXPECT_NE(r.app->messageProcessor, nullptr);
  EXPECT_EQ(r.app->transport, nullptr);
  EXPECT_EQ(r.app->assets, nullptr);
  EXPECT_EQ(r.app->streams, nullptr);
  auto receivers = r.app->Event.pageReceivers();
  ASSERT_EQ(receivers.size(), 1u);
  EXPECT_NE(dynamic_cast<EventIPCTransport*>(receivers[0].get()), nullptr);
}

// Lets a logger be enabled at Debug without printing anything during the test.
class discardingSink final : public logging::Sink {
 public:
  void Write(std::string_view) override {}
};

TEST(PageBridge, TheAssetServerLogsNothingWhenAssetLoggingIsOff) {
  savedFactories restore;
  std::optional<AssetServerOptions> given;
  testing::parts().newAssetServer =
      [&](AssetServerOptions o) -> Result<std::shared_ptr<AssetServer>> {
    // Copied before the move below, which would leave nothing dependable to inspect.
    given = o;
    return std::make_shared<chainServer>(std::move(o));
  };
  Options options;
  options.Logger = logging::Logger(std::make_shared<logging::TextHandler>(
      std::make_shared<discardingSink>(), logging::HandlerOptions{.level = logging::Level::Debug}));
  options.Assets.DisableLogging = true;
  runningApp r(options);
  ASSERT_TRUE(given);
  // Even errors are off for the server's logger, while the application's own logger still accepts
  // Debug: the option affects the server's logger alone.
  EXPECT_FALSE(given->Logger.Enabled(logging::Level::Error));
  EXPECT_TRUE(r.app->Logger.Enabled(logging::Level::Debug));
}

class statusService final : public HTTPService {
 public:
  void ServeHTTP(httpmodel::ResponseWriter& w, const httpmodel::Request&) override {
    w.Write("status ok");
  }
};

// Does not implement HTTPService, yet is given a route below. Its route is attached all the same
// and answers 503 with the service's configured name.
class plainService {};

TEST(PageBridge, ServicesWithARouteAreAttachedToTheAssetServerWhenTheyStart) {
  savedFactories restore;
  chainServer* made = nullptr;
  testing::parts().newAssetServer =
      [&](AssetServerOptions o) -> Result<std::shared_ptr<AssetServer>> {
    auto server = std::make_shared<chainServer>(std::move(o));
    made = server.get();
    return server;
  };
  Options options;
  options.Services.push_back(NewService(std::make_shared<statusService>(), {.Route = "/status"}));
  options.Services.push_back(
      NewService(std::make_shared<plainService>(), {.Name = "plain", .Route = "/plain"}));
  // Can serve HTTP but names no route, so it must not show up among the attached routes: three
  // services give two entries, in the order of the options.
  options.Services.push_back(NewService(std::make_shared<statusService>()));  // no route
  runningApp r(options);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->routes().empty());  // routes come with the start of the services
  r.start();

  auto routes = made->routes();
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0].first, "/status");
  EXPECT_EQ(routes[1].first, "/plain");
  httpmodel::ResponseRecorder status;
  routes[0].second(status, {});
  EXPECT_EQ(status.Body(), "status ok");
  httpmodel::ResponseRecorder plain;
  routes[1].second(plain, {});
  EXPECT_EQ(plain.Code(), 503);
  EXPECT_EQ(plain.Body(), "Service 'plain' does not handle HTTP requests\n");
}

TEST(MessageProcessor, CancellingAWindowsCallsCancelsEachOnceAndForgetsTheWindow) {
  runningApp r({});
  MessageProcessor& processor = *r.app->messageProcessor;
  std::vector<std::string> cancelled;
  // Makes a cancel function that records its id. The id is captured by value because the parameter
  // is gone by the time the function runs.
  auto cancel = [&](std::string id) { return [&cancelled, id] { cancelled.push_back(id); }; };
  ASSERT_TRUE(processor.registerCall("a", cancel("a"), 7));
  ASSERT_TRUE(processor.registerCall("b", cancel("b"), 7));
  ASSERT_TRUE(processor.registerCall("c", cancel("c"), 8));
  // Belongs to no window, so no CancelWindowCalls reaches it and only cancelCall with its id runs
  // it.
  ASSERT_TRUE(processor.registerCall("free", cancel("free"), std::nullopt));
  // Ids are unique across windows, so window 9 cannot reuse the one held by window 7. The first
  // registration stays: later "a" is recorded and "again" is not.
  EXPECT_FALSE(processor.registerCall("a", cancel("again"), 9));  // an ambiguous id

  // Forgetting drops a call without running its cancel function, which is why window 7 yields only
  // "a" below.
  processor.forgetCall("b");
  processor.CancelWindowCalls(7);
  EXPECT_EQ(cancelled, std::vector<std::string>{"a"});
  processor.CancelWindowCalls(7);  // the window's list is gone
  processor.CancelWindowCalls(42);
  EXPECT_EQ(cancelled.size(), 1u);

  // Cancelling the window already removed this entry, so a late cancel by id reports false and
  // runs nothing.
  EXPECT_FALSE(processor.cancelCall("a"));
  EXPECT_TRUE(processor.cancelCall("free"));
  EXPECT_TRUE(processor.cancelCall("c"));
  EXPECT_EQ(cancelled, (std::vector<std::string>{"a", "free", "c"}));
  ASSERT_TRUE(processor.registerCall("a", cancel("a2"), 7));  // the id is free again
}

}  // namespace
}  // namespace fenro::application
