#pragma once

// What a webview's DevTools protocol channel offers its users, without the platform: commands on
// the page's own target or on an attached session, answered later with their JSON result, and
// subscriptions to the protocol's events. Parameters and results are JSON texts.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::webview2::edge {

// Called once with the method's result JSON, or with an empty text and the runtime's error.
using DevToolsCompletion = std::function<void(std::string result, std::optional<Error> err)>;
// Called for every event of its name; an empty session id is the page's own target. A failed
// read of the event arrives as `err`.
using DevToolsEventHandler =
    std::function<void(std::string sessionId, std::string json, std::optional<Error> err)>;
// Ends a subscription; later calls do nothing and answer no error.
using DevToolsUnsubscribe = std::function<Result<>()>;

// The channel as the request-cancellation code of the page bridge sees it; the webview record
// (Chromium) implements it. A completion runs exactly once when no error was returned at once, and
// completions and events arrive on the main thread.
class requestCancellationDevTools {
 public:
  virtual ~requestCancellationDevTools() = default;
  virtual Result<> CallDevTools(std::string_view method, std::string_view parametersAsJson,
                                DevToolsCompletion completion) = 0;
  virtual Result<> CallDevToolsForSession(std::string_view sessionId, std::string_view method,
                                          std::string_view parametersAsJson,
                                          DevToolsCompletion completion) = 0;
  virtual Result<DevToolsUnsubscribe> OnDevTools(std::string_view eventName,
                                                 DevToolsEventHandler handler) = 0;
};

}  // namespace fenro::internal::webview2::edge
