#pragma once

// The in-process HTTP server of the asset host. Every request a page sends to the asset host
// reaches it from the window (ServeWebViewRequest) and runs through one chain fixed at start:
// the middleware (the application's, the framework's paths, the transport's), then the server's
// own routing: WebSocket upgrades refused, the index page with its fallback, the service routes
// by path prefix, and last the application's handler (404 without one).
//
//   Result<std::shared_ptr<AssetServer>> server = NewAssetServer({
//       .Handler = appAssets, .Middleware = chain, .Logger = logger});
//   (*server)->AttachServiceHandler("/api", apiHandler);  // before the first request
//   (*server)->ServeWebViewRequest(request);              // returns before it is served

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/internal/assetserver/dispatch_pool.hpp"
#include "framework/internal/assetserver/middleware.hpp"
#include "framework/internal/assetserver/webview_request.hpp"
#include "framework/internal/httpmodel/request.hpp"
#include "framework/internal/httpmodel/response.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/logging/logger.hpp"

namespace fenro::internal::assetserver {

struct Options {
  // The application's assets; none answers 404 "404 page not found".
  httpmodel::Handler Handler;
  // Wrapped around the server's own routing.
  assetserver::Middleware Middleware;
  // Request logs and errors; handlers find it in each request.
  logging::Logger Logger;

  // Refuses options that serve nothing of the application's: neither a handler nor middleware.
  [[nodiscard]] Result<> Validate() const;
};

class AssetServer : public std::enable_shared_from_this<AssetServer> {
 public:
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;

  // Runs the chain; the response's content type is detected from its first bytes when the
  // handler set none.
  void ServeHTTP(httpmodel::ResponseWriter& w, const httpmodel::Request& r);
  // Serves one request of a page on a task of its own (or a worker's) and closes it; returns at
  // once.
  void ServeWebViewRequest(std::shared_ptr<Request> request);
  // Paths that begin with `route` (compared as text: /api takes /apix too) go to `handler`,
  // with the route taken off the front. The first route attached that matches wins.
  void AttachServiceHandler(std::string route, httpmodel::Handler handler);

  // The settings below take effect only when made before the first request.
  // A page request whose host is another (an address of the framework's own scheme excepted) is
  // answered 500; empty, the default, checks nothing.
  void SetExpectedWebViewHost(std::string host) { expectedWebViewHost_ = std::move(host); }
  // Above 0, that many workers serve the page requests instead of a task each.
  void SetDispatchWorkers(int workers) { dispatchWorkers_ = workers; }

 private:
  friend Result<std::shared_ptr<AssetServer>> NewAssetServer(Options options);
  explicit AssetServer(Options options);

  struct service {
    std::string route;
    httpmodel::Handler handler;
  };

  // ServeHTTP for a request that already carries the server's logger.
  void serve(httpmodel::ResponseWriter& w, const httpmodel::Request& r);
  void route(httpmodel::ResponseWriter& w, const httpmodel::Request& r,
             const httpmodel::Handler& assets);
  void processWebViewRequest(const std::shared_ptr<Request>& request);
  void processWebViewRequestInternal(Request& request);

  Options options_;
  httpmodel::Handler handler_;
  std::vector<service> services_;
  std::string expectedWebViewHost_;
  int dispatchWorkers_ = 0;
  std::once_flag dispatchInit_;
  std::unique_ptr<dispatchPool> dispatch_;
};

[[nodiscard]] Result<std::shared_ptr<AssetServer>> NewAssetServer(Options options);

// Sets status 200, "Content-Length" and, unless set, "Content-Type" for the bytes and writes them;
// a failed write is logged with the file's name and answered 500 when no status went out yet.
void writeBlob(httpmodel::ResponseWriter& w, const httpmodel::Request& r, std::string_view name,
               std::string_view data);

}  // namespace fenro::internal::assetserver
