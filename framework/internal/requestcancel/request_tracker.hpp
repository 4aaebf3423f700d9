#pragma once

// The asset requests of one window bound to contexts that can be cancelled: a page's request that
// the browser gives up on, or the window closing, cancels the context under which the asset
// server serves it. Each paused request of the page gets a token (Start, or StartKeepalive for
// the page's keep-alive fetches); the native request carries it in the "X-Fenro-Request-Id"
// header, and Wrap binds the request to the tracked context.
//
//   auto tracker = NewRequestTracker(app.Context());
//   std::string token = tracker->Start(networkId);   // into the paused request's header
//   auto served = tracker->Wrap(request);            // when the request reaches the window
//   auto [ctx, cancel] = RequestContext(*served);     // what the asset server serves under
//   tracker->Cancel(networkId);                       // the browser reports it failed
//
// Every operation is safe from any task; the releases of wrapped requests run on the asset
// server's tasks.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "framework/internal/assetserver/webview_request.hpp"
#include "framework/pkg/conc/context.hpp"

namespace fenro::internal::requestcancel {

inline constexpr std::string_view kRequestIDHeader = "X-Fenro-Request-Id";
// Keep-alive entries held at once, at most.
inline constexpr std::size_t kMaxKeepalives = 1024;

class RequestTracker : public std::enable_shared_from_this<RequestTracker> {
 public:
  explicit RequestTracker(const conc::Context& parent);
  RequestTracker(const RequestTracker&) = delete;
  RequestTracker& operator=(const RequestTracker&) = delete;

  // The token of a new entry under `id` (replacing one already there), or the empty text for an
  // empty id or a closed tracker.
  [[nodiscard]] std::string Start(const std::string& id);
  // Likewise for a keep-alive, which serves any number of native requests; also refused while
  // kMaxKeepalives are held.
  [[nodiscard]] std::string StartKeepalive(const std::string& id);
  // Removes the entry, cancelling its context and those of the requests served under it.
  void Cancel(const std::string& id);
  // The keep-alive is over but its running requests finish: it goes with the last of them.
  void FailKeepalive(const std::string& id);
  [[nodiscard]] std::string Token(const std::string& id);
  // Cancels every context handed out; later registrations are refused and later requests are
  // served under a cancelled context.
  void Close();
  // Takes the tracking header off the request and binds it to its context.
  [[nodiscard]] std::shared_ptr<assetserver::Request> Wrap(
      std::shared_ptr<assetserver::Request> request);

 private:
  struct trackedRequest {
    std::string id;
    std::string token;
    conc::Context ctx;
    conc::CancelFunc cancel;
    bool claimed = false;
    bool persistent = false;
    int active = 0;
    bool failed = false;
  };
  using entry = std::shared_ptr<trackedRequest>;

  std::string start(const std::string& id, bool persistent);
  void remove(entry e);  // under mu_; by value: it may be the map's own copy
  void released(const entry& e, bool keepalive);

  std::mutex mu_;
  conc::Context ctx_;
  conc::CancelFunc cancel_;
  std::map<std::string, entry> byID_;
  std::map<std::string, entry> byToken_;
  std::size_t keepalives_ = 0;
};

[[nodiscard]] std::shared_ptr<RequestTracker> NewRequestTracker(const conc::Context& parent);

// The context the asset server serves a request under, the tracked one for a wrapped request.
using assetserver::RequestContext;

}  // namespace fenro::internal::requestcancel
