#pragma once

// The default runtime-call transport: pages call the native side with HTTP requests to
// "/fenro/runtime" on the asset host, which this transport's handler answers inside the asset
// server's chain. A request names the calling window in headers the application sets; a body too
// large for one request comes in parts that are reassembled here. A body is read only once the
// path and the headers hold, and never past its limit. Every failure is answered on the request
// that caused it: 413 for a body over 64 MiB or a part over 1 MiB, 422 with the error for
// everything else.
//
//   auto transport = NewHTTPTransport({HTTPTransportWithLogger(app.Logger)});
//   transport->Start(app.Context(), *app.messageProcessor);
//   chain.push_back(transport->Handler());
//   ...
//   transport->Stop();  // ends the clean-up of unfinished bodies

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/internal/httpmodel/request.hpp"
#include "framework/internal/httpmodel/response.hpp"
#include "framework/pkg/application/page_bridge/page_bridge.hpp"
#include "framework/pkg/application/transport/chunk_store.hpp"
#include "framework/pkg/conc/queue.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/logging/logger.hpp"

namespace fenro::application {

// The only path the transport answers; one that merely begins with it is not it.
inline constexpr std::string_view runtimeCallPath = "/fenro/runtime";
// The most bytes of one request's body, and of one part of a body sent in parts.
inline constexpr std::size_t runtimeBodyLimit = 64u << 20;
inline constexpr std::size_t runtimeChunkLimit = 1u << 20;
// The longest id a set of parts may have, as for streams.
inline constexpr std::size_t runtimeChunkIDLimit = 64;

// How often unfinished bodies are looked at, and how old one may grow before it is dropped.
struct chunkCleanup {
  conc::Duration tick = std::chrono::seconds(10);
  conc::Duration maxAge = std::chrono::seconds(30);
};

class HTTPTransport;
using HTTPTransportOption = std::function<void(HTTPTransport&)>;

class HTTPTransport final : public Transport,
                            public TransportHTTPHandler,
                            public std::enable_shared_from_this<HTTPTransport> {
 public:
  // NewHTTPTransport makes one.
  explicit HTTPTransport(logging::Logger logger) : logger_(std::move(logger)) {}
  ~HTTPTransport() override;

  // None: "/fenro/transport.js" is served empty.
  [[nodiscard]] std::optional<std::string> JSClient() override { return std::nullopt; }
  // Takes the processor and starts the clean-up of unfinished bodies; a second Start only
  // replaces the processor. Never fails.
  Result<> Start(const conc::Context& ctx, MessageProcessor& processor) override;
  // Ends the clean-up and waits for it; a second Stop returns at once. Never fails.
  Result<> Stop() override;
  // Answers "/fenro/runtime" (any method) and hands every other path to the next handler.
  [[nodiscard]] internal::assetserver::Middleware Handler() override;

  // One request for "/fenro/runtime".
  void serveRuntimeRequest(internal::httpmodel::ResponseWriter& w,
                           const internal::httpmodel::Request& r);

  // The unfinished bodies; for tests.
  [[nodiscard]] const chunkStore& chunks() const { return chunks_; }

 private:
  friend HTTPTransportOption HTTPTransportWithLogger(logging::Logger logger);
  friend HTTPTransportOption httpTransportWithChunkCleanup(chunkCleanup timing);

  void serveChunk(internal::httpmodel::ResponseWriter& w, const internal::httpmodel::Request& r,
                  const std::string& chunkID);
  // The body read through `limit`; a longer one is answered 413 and a failed read through the
  // error reply with `failure`, and neither gives a body.
  std::optional<std::string> readBody(internal::httpmodel::ResponseWriter& w,
                                      const internal::httpmodel::Request& r, std::size_t limit,
                                      std::string_view what, std::string_view failure);
  void runCall(internal::httpmodel::ResponseWriter& w, const internal::httpmodel::Request& r,
               std::string_view body);
  void writeAnswer(internal::httpmodel::ResponseWriter& w, const CallAnswer& answer);
  void writeError(internal::httpmodel::ResponseWriter& w, const Error& err);
  void cleanupLoop(conc::Queue<conc::Unit> stop, conc::Cell<void> done, chunkCleanup timing);

  logging::Logger logger_;
  std::atomic<MessageProcessor*> messageProcessor_{nullptr};
  chunkStore chunks_;
  chunkCleanup cleanupTiming_;
  // Orders Start and Stop: the clean-up's stop signal and its end.
  std::mutex cleanupMu_;
  std::optional<conc::Queue<conc::Unit>> stopCleanup_;
  std::optional<conc::Cell<void>> cleanupDone_;
};

// A transport with the process's default logger, then the options applied in order.
[[nodiscard]] std::shared_ptr<HTTPTransport> NewHTTPTransport(
    std::initializer_list<HTTPTransportOption> options = {});
[[nodiscard]] HTTPTransportOption HTTPTransportWithLogger(logging::Logger logger);
// For tests: a quicker clean-up.
[[nodiscard]] HTTPTransportOption httpTransportWithChunkCleanup(chunkCleanup timing);

}  // namespace fenro::application
