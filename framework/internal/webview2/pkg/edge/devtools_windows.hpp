#pragma once

// The DevTools protocol channel of a webview: protocol methods called on the page's own target or
// on an attached session, with the JSON result delivered later, and subscriptions to protocol
// events. Parameters and results are JSON texts, passed through unread.
//
// The completion and event objects handed to the runtime are COM bridge objects, registered when
// the program starts. Everything here runs on the main thread, and the runtime calls back there
// from its message dispatch, so the channel has no locks.
//
//   auto unsubscribe = edge::OnDevTools(*webview, "Fetch.requestPaused",
//       [](std::string sessionId, std::string json, std::optional<Error> err) { ... });
//   edge::CallDevTools(*webview, "Fetch.enable", "{}", [](std::string result,
//       std::optional<Error> err) { ... });
//   ...
//   if (unsubscribe) (void)(*unsubscribe)();

#ifdef _WIN32

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/internal/webview2/pkg/edge/bindings.hpp"
#include "framework/internal/webview2/pkg/edge/devtools.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::webview2::edge {

// CallDevToolsForSession with the page's own target.
[[nodiscard]] Result<> CallDevTools(ICoreWebView2& webview, std::string_view method,
                                    std::string_view parametersAsJson,
                                    DevToolsCompletion completion);
// When an error is returned the completion is never called; otherwise the runtime calls it exactly
// once, later, on the main thread. A session id needs the webview's eleventh version; without it
// the query's error is returned.
[[nodiscard]] Result<> CallDevToolsForSession(ICoreWebView2& webview, std::string_view sessionId,
                                              std::string_view method,
                                              std::string_view parametersAsJson,
                                              DevToolsCompletion completion);
// Subscribes to the events of one name until the returned operation runs; the channel never
// unsubscribes on its own.
[[nodiscard]] Result<DevToolsUnsubscribe> OnDevTools(ICoreWebView2& webview,
                                                     std::string_view eventName,
                                                     DevToolsEventHandler handler);

// ---- The program-side COM interfaces ----

// ICoreWebView2CallDevToolsProtocolMethodCompletedHandler.
inline constexpr std::string_view kDevToolsCompletionIID = "{5c4889f0-5ef6-4c5a-952c-d8f1b92d0574}";
// ICoreWebView2DevToolsProtocolEventReceivedEventHandler.
inline constexpr std::string_view kDevToolsEventIID = "{e2fda4be-5456-406c-a261-3d452138362c}";

class devToolsCompletion {
 public:
  static constexpr const char* kComName = "edge/devToolsCompletion";
  // Out of line: whatever uses the interface links the file that registers it.
  virtual ~devToolsCompletion();
  virtual void Complete(HRESULT errorCode, std::string result) = 0;
};

class devToolsEvent {
 public:
  static constexpr const char* kComName = "edge/devToolsEvent";
  virtual ~devToolsEvent();
  // The arguments are lent for the call.
  virtual void Receive(ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) = 0;
};

// The two interfaces implemented by a function.
class devToolsCompletionFunc final : public devToolsCompletion {
 public:
  explicit devToolsCompletionFunc(std::function<void(HRESULT, std::string)> f) : f_(std::move(f)) {}
  void Complete(HRESULT errorCode, std::string result) override {
    f_(errorCode, std::move(result));
  }

 private:
  std::function<void(HRESULT, std::string)> f_;
};

class devToolsEventFunc final : public devToolsEvent {
 public:
  explicit devToolsEventFunc(
      std::function<void(ICoreWebView2DevToolsProtocolEventReceivedEventArgs*)> f)
      : f_(std::move(f)) {}
  void Receive(ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) override { f_(args); }

 private:
  std::function<void(ICoreWebView2DevToolsProtocolEventReceivedEventArgs*)> f_;
};

// The outcome of registering both interfaces with the COM bridge, which happens when the program
// starts; the three operations above return its error.
[[nodiscard]] const Result<>& DevToolsRegistration();

// The native Invoke entries, after IUnknown's three. A pointer without a live object behind it is
// ignored; both answer S_OK.
HRESULT STDMETHODCALLTYPE _devToolsCompletionInvoke(void* self, HRESULT errorCode, LPCWSTR result);
HRESULT STDMETHODCALLTYPE
_devToolsEventInvoke(void* self, com::ICoreWebView2* sender,
                     com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args);

}  // namespace fenro::internal::webview2::edge

#endif  // _WIN32
