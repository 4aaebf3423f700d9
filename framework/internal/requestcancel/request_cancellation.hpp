#pragma once

// Request cancellation of one window over its browser's DevTools protocol: every asset-host
// request is paused before it is sent and continued with a tracking token in its headers; the
// protocol's network events, the page's keep-alive reports and the end of attached workers then
// cancel the tracked request (RequestTracker), so a handler serving a request nobody waits for
// stops. Workers are attached as they start, get the same set-up and the page scripts, and
// resume.
//
// Everything runs on the main thread, where the channel delivers its completions and events, so
// the record has no lock; only the tracker is shared with the asset server's tasks.
//
//   auto rc = std::make_shared<windowsRequestCancellation>(chromium, tracker, logError);
//   rc->start([] { navigate(); });   // once set up, or after a failure that closed it
//   ...
//   rc->close();

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "framework/internal/requestcancel/request_tracker.hpp"
#include "framework/internal/webview2/pkg/edge/devtools.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::requestcancel {

inline constexpr std::string_view kKeepaliveBinding = "__fenroAssetKeepalive";
inline constexpr std::string_view kKeepaliveMarker = "&__fenro_keepalive=";
inline constexpr std::string_view kKeepalivePrefix = "keepalive:";
inline constexpr std::string_view kCancelledKeepalive = "cancelled-keepalive";

// The events subscribed to, in order.
inline constexpr std::string_view kCancellationEvents[] = {
    "Network.requestWillBeSent",
    "Runtime.bindingCalled",
    "Runtime.executionContextDestroyed",
    "Runtime.executionContextsCleared",
    "Fetch.requestPaused",
    "Network.loadingFailed",
    "Network.loadingFinished",
    "Target.attachedToTarget",
    "Target.detachedFromTarget",
};

class windowsRequestCancellation : public std::enable_shared_from_this<windowsRequestCancellation> {
 public:
  using done = std::function<void(std::optional<Error>)>;

  // `chromium` must outlive the record's use: the window closes the record before its browser.
  windowsRequestCancellation(webview2::edge::requestCancellationDevTools& chromium,
                             std::shared_ptr<RequestTracker> tracker,
                             std::function<void(const Error&)> logError);

  // Subscribes and configures the page's session; `continuation` runs once that has finished or
  // failed (a failure is logged and closes the record), but not once the record was closed
  // meanwhile.
  void start(std::function<void()> continuation);
  // Cancels every tracked request, takes the page script, binding, auto-attach and interception
  // back and ends the subscriptions. Only the first call does anything.
  void close();

  [[nodiscard]] bool closed() const { return closed_; }
  [[nodiscard]] RequestTracker& tracker() const { return *tracker_; }

 private:
  struct keepaliveOwner {
    std::string session;
    std::int64_t context = 0;
  };
  struct cancellationCommand {
    std::string method;
    nlohmann::json params;
    bool optional = false;
  };

  Result<> subscribe();
  void enableSession(const std::string& session, done onDone);
  void configure(std::string session, std::shared_ptr<std::vector<cancellationCommand>> commands,
                 std::size_t next, done onDone);
  void call(const std::string& session, const std::string& method, const nlohmann::json& params,
            done completion);
  Result<> handleEvent(std::string_view name, const std::string& session, const std::string& json);
  Result<> resumeRequest(const std::string& session, const nlohmann::json& params);
  void retireKeepalives(const std::string& session, std::int64_t context);
  Result<> keepaliveEvent(const std::string& session, const nlohmann::json& params);
  Result<> targetEvent(std::string_view name, const nlohmann::json& params);
  void logError(const Error& err) const { logError_(err); }

  webview2::edge::requestCancellationDevTools& chromium_;
  std::shared_ptr<RequestTracker> tracker_;
  std::vector<webview2::edge::DevToolsUnsubscribe> unsubscribe_;
  bool closed_ = false;
  std::map<std::string, std::string> owners_;
  std::string scriptID_;
  std::map<std::string, keepaliveOwner> keepaliveOwners_;
  std::function<void(const Error&)> logError_;
};

}  // namespace fenro::internal::requestcancel
