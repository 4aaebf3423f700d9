#pragma once

// The HTTP face of streams on the asset host: a page polls "/fenro/stream/poll" (GET) for the
// frames queued for it and posts its frames to "/fenro/stream/send" (POST), whole, as a batch of
// small messages or in parts of a large one. A request names its session, the page load's
// generation and, set by the window and never by the page, "x-fenro-window-id"; a session answers
// only requests of its own window and generation. Every refusal is a plain-text reply with its
// status; 429 comes with "Retry-After" "0".
//
//   std::unique_ptr<streamEndpoint> streams = newPageStreams(app.Host());
//   routes.stream = [&](auto& w, const auto& r) { streams->serveStream(w, r); };

#include <memory>
#include <optional>
#include <string>

#include "framework/internal/httpmodel/request.hpp"
#include "framework/internal/httpmodel/response.hpp"
#include "framework/pkg/application/page_bridge/page_bridge.hpp"
#include "framework/pkg/application/streams/stream_manager.hpp"
#include "framework/pkg/application/streams/stream_session.hpp"

namespace fenro::application {

class pageStreams final : public streamEndpoint {
 public:
  explicit pageStreams(std::shared_ptr<streamManager> manager) : manager_(std::move(manager)) {}

  void serveStream(internal::httpmodel::ResponseWriter& w,
                   const internal::httpmodel::Request& r) override;
  void handleStream(const std::string& name, StreamHandler handler) override;
  void dropWindow(unsigned windowID) override;
  void close() override;

  [[nodiscard]] streamManager& manager() const { return *manager_; }

 private:
  void serveStreamPoll(internal::httpmodel::ResponseWriter& w,
                       const internal::httpmodel::Request& r);
  void serveStreamSend(internal::httpmodel::ResponseWriter& w,
                       const internal::httpmodel::Request& r);
  // The request's session, or null once an error answer has been written.
  std::shared_ptr<streamSession> sessionFor(internal::httpmodel::ResponseWriter& w,
                                            const internal::httpmodel::Request& r, bool create,
                                            bool mayReplace);
  // Answers a data message (or batch) delivered to `conn`; false when it wrote "receiver is
  // behind", after which a chunked message stays for its retry.
  bool deliver(internal::httpmodel::ResponseWriter& w, StreamConn& conn, std::string message,
               bool batch);

  std::shared_ptr<streamManager> manager_;
};

// The platform's streams: a manager with the product's budgets (or the ones given) behind the
// wire.
[[nodiscard]] std::unique_ptr<pageStreams> newPageStreams(std::shared_ptr<ServiceHost> host,
                                                          streamLimits limits = {});

struct streamBody {
  std::string message;
  // False while parts of a chunked message are missing.
  bool ready = false;
  // The chunk set the message came from, or empty.
  std::string chunkSet;
};
// The message a send carries: the body itself, or with a chunk header one part added to the
// session's store. Errors: "invalid chunk headers", "unable to read frame body", the store's.
[[nodiscard]] Result<streamBody> readStreamBody(streamSession& session,
                                                const internal::httpmodel::Request& r);
// The body, read through 64 MiB and as long as its "Content-Length" says when it says one.
[[nodiscard]] Result<std::string> readStreamFrameBody(const internal::httpmodel::Request& r);

}  // namespace fenro::application
