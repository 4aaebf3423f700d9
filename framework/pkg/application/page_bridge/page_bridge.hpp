#pragma once

// What the application needs of the page bridge: the runtime-call transport, the executor of
// runtime calls (the message processor, with its table of running calls), the asset server, the
// stream endpoint and the page runtime script. New wires them; the page bridge provides the
// default transport, the asset server, the streams and the runtime script through the platform
// object.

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
#include "framework/pkg/application/bindings/bindings.hpp"
#include "framework/pkg/application/bindings/call_context.hpp"
#include "framework/pkg/application/page_bridge/runtime_host.hpp"
#include "framework/pkg/application/page_bridge/runtime_request.hpp"
#include "framework/pkg/application/page_bridge/stream_handler.hpp"
#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/logging/logger.hpp"

namespace fenro::application {

class webViewAssetRequest;

// Executes runtime calls: chooses the window a call is for and hands the call to the handler of
// its object (the window, the clipboard, dialogs ... and the bound-method calls), with a panic of
// the handler caught. It also keeps the table of bound-method calls still running, so that a call
// can be cancelled by its id and every call of a window when the window goes.
//
//   Result<CallAnswer> answer = processor.HandleRuntimeCallWithIDs(ctx, {
//       .Object = 6, .Method = 18, .WebviewWindowName = "main"});  // the window's name, as text
class MessageProcessor {
 public:
  MessageProcessor(logging::Logger logger, std::shared_ptr<runtimeHost> host,
                   std::shared_ptr<Bindings> bindings);

  // Runs one call for the window the request names (by name, else by id; the application sets
  // both to a page's own window), or any window when it names none. `ctx` is the context of the
  // transport's request; a bound-method call runs under a context of its own that keeps nothing
  // of the request's cancellation.
  [[nodiscard]] Result<CallAnswer> HandleRuntimeCallWithIDs(const conc::Context& ctx,
                                                            const RuntimeRequest& request);

  // False when the id is already running (the caller reports an ambiguous id).
  bool registerCall(const std::string& callID, std::function<void()> cancel,
                    std::optional<unsigned> windowID);
  void forgetCall(const std::string& callID);
  // Calls the cancel function outside the lock; false when no such call runs.
  bool cancelCall(const std::string& callID);
  // Cancels every running call of the window and forgets the window's list.
  void CancelWindowCalls(unsigned windowID);
  [[nodiscard]] const logging::Logger& logger() const { return logger_; }
  void Error(std::string_view message, std::initializer_list<logging::Attr> attrs = {}) const {
    logger_.Error(message, attrs);
  }
  void Debug(std::string_view message, std::initializer_list<logging::Attr> attrs = {}) const {
    logger_.Debug(message, attrs);
  }
  [[nodiscard]] runtimeHost& host() const { return *host_; }
  [[nodiscard]] Bindings& bindings() const { return *bindings_; }

 private:
  struct chosenWindow {
    std::shared_ptr<Window> window;
    // How messages name it: its name, its id, or nothing.
    std::string text;
  };
  [[nodiscard]] chosenWindow chooseWindow(const RuntimeRequest& request) const;
  [[nodiscard]] Result<CallAnswer> dispatch(const conc::Context& ctx, const RuntimeRequest& request,
                                            const std::shared_ptr<Window>& window);

  logging::Logger logger_;
  std::shared_ptr<runtimeHost> host_;
  std::shared_ptr<Bindings> bindings_;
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

// The streams of pages: their endpoint under "/fenro/stream/", the handlers products register
// by name, and their end at shutdown.
class streamEndpoint {
 public:
  virtual ~streamEndpoint() = default;
  virtual void serveStream(internal::httpmodel::ResponseWriter& w,
                           const internal::httpmodel::Request& r) = 0;
  // Registers the handler of a stream name, replacing an earlier one.
  virtual void handleStream(const std::string& name, StreamHandler handler) = 0;
  // Drops every stream of the window.
  virtual void dropWindow(unsigned windowID) = 0;
  virtual void close() = 0;
};

}  // namespace fenro::application
