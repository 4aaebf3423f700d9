#pragma once

// What the application needs of the page bridge: the runtime-call transport, the executor of
// runtime calls (its table of running calls), the asset server, the stream endpoint and the page
// runtime script. New wires them; the page bridge provides the default transport, the asset
// server, the streams and the runtime script through the platform object.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "framework/internal/assetserver/middleware.hpp"
#include "framework/internal/httpmodel/request.hpp"
#include "framework/internal/httpmodel/response.hpp"
#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/logging/logger.hpp"

namespace fenro::application {

class webViewAssetRequest;

// Executes runtime calls; here, the table of bound-method calls still running, so that a call
// can be cancelled by its id and every call of a window when the window goes.
class MessageProcessor {
 public:
  explicit MessageProcessor(logging::Logger logger) : logger_(std::move(logger)) {}

  // False when the id is already running (the caller reports an ambiguous id).
  bool registerCall(const std::string& callID, std::function<void()> cancel,
                    std::optional<unsigned> windowID);
  void forgetCall(const std::string& callID);
  // Calls the cancel function outside the lock; false when no such call runs.
  bool cancelCall(const std::string& callID);
  // Cancels every running call of the window and forgets the window's list.
  void CancelWindowCalls(unsigned windowID);
  [[nodiscard]] const logging::Logger& logger() const { return logger_; }

 private:
  logging::Logger logger_;
  std::mutex l_;
  struct runningCall {
    std::function<void()> cancel;
    std::optional<unsigned> windowID;
  };
  std::map<std::string, runningCall> runningCalls_;
  std::map<unsigned, std::set<std::string>> windowCalls_;
};

// Carries runtime calls between pages and the processor.
class Transport {
 public:
  virtual ~Transport() = default;
  // The page script installing the transport's page side, served at "/fenro/transport.js".
  [[nodiscard]] virtual std::optional<std::string> JSClient() = 0;
  virtual Result<> Start(const conc::Context& ctx, MessageProcessor& processor) = 0;
  virtual Result<> Stop() = 0;
};

// A transport with a handler of its own in the asset server's chain.
class TransportHTTPHandler {
 public:
  virtual ~TransportHTTPHandler() = default;
  [[nodiscard]] virtual internal::assetserver::Middleware Handler() = 0;
};

// A transport that serves the assets itself.
class AssetServerTransport : public Transport {
 public:
  virtual Result<> ServeAssets(internal::httpmodel::Handler assets) = 0;
};

struct AssetServerOptions {
  // The application's assets; none answers 404.
  internal::httpmodel::Handler Handler;
  internal::assetserver::Middleware Middleware;
  logging::Logger Logger;
};

// The in-process server of the asset host.
class AssetServer {
 public:
  virtual ~AssetServer() = default;
  virtual void ServeHTTP(internal::httpmodel::ResponseWriter& w,
                         const internal::httpmodel::Request& r) = 0;
  // Serves one request of a page on a task of its own; returns before it is served.
  virtual void ServeWebViewRequest(const std::shared_ptr<webViewAssetRequest>& request) = 0;
  // Paths beginning with `route` go to `handler`, with the route removed.
  virtual void AttachServiceHandler(const std::string& route,
                                    internal::httpmodel::Handler handler) = 0;
};

// The streams of pages: their endpoint under "/fenro/stream/" and their end at shutdown.
class streamEndpoint {
 public:
  virtual ~streamEndpoint() = default;
  virtual void serveStream(internal::httpmodel::ResponseWriter& w,
                           const internal::httpmodel::Request& r) = 0;
  // Drops every stream of the window.
  virtual void dropWindow(unsigned windowID) = 0;
  virtual void close() = 0;
};

}  // namespace fenro::application
