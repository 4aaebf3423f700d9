/*
 * Connects C++ callbacks to the runtime's DevTools calls. A function is wrapped in a COM bridge
 * object and handed over as a raw pointer, and the Invoke entry finds the object again from that
 * pointer when the runtime calls back. The local reference is dropped when the operation returns,
 * so the runtime's own reference decides how long the callback lives. Both bridge interfaces must
 * be registered before an object is made, so the operations check that first. The Chromium methods
 * forward to the free functions with the webview they hold.
 */
#include "framework/internal/webview2/pkg/edge/devtools_windows.hpp"

#include "framework/internal/scope/scope_exit.hpp"
#include "framework/internal/webview2/pkg/combridge/combridge.hpp"
#include "framework/internal/webview2/pkg/edge/chromium_windows.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::internal::webview2::edge {

namespace {

// False for an error that carries no system code, so such an error is never mistaken for the code
// asked about.
bool isCode(const Error& err, HRESULT code) {
  const auto* sys = w32::AsSystemError(err);
  return sys != nullptr && sys->Code() == static_cast<std::uint32_t>(code);
}

// Reads one event for its handler: the session id from the second version of the arguments (a
// runtime without it has only the page's own target), then the parameters.
void deliver(const DevToolsEventHandler& handler,
             ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
  // Stays empty if the second version is not there, which the handler reads as the page's own
  // target. Each path from here calls the handler exactly once.
  std::string sessionId;
  if (auto second = args->QueryInterface2(); second) {
    auto id = (*second)->GetSessionId();
    // A session id that cannot be read is reported as an error; going on with an empty one would
    // credit a session's event to the page.
    if (!id) return handler({}, {}, id.error());
    sessionId = std::move(*id);
  } else if (!isCode(second.error(), E_NOINTERFACE)) {
    return handler({}, {}, second.error());
  }
  auto json = args->GetParameterObjectAsJson();
  // The session is already known here, so the handler gets it together with the error.
  if (!json) return handler(std::move(sessionId), {}, json.error());
  handler(std::move(sessionId), std::move(*json), std::nullopt);
}

// One subscription, shared by every copy of its unsubscribe operation.
struct subscription {
  w32::ComPtr<ICoreWebView2DevToolsProtocolEventReceiver> receiver;
  // Filled in by the runtime when the handler is added, and needed again to remove that same
  // handler.
  EventRegistrationToken token{};
};

}  // namespace

devToolsCompletion::~devToolsCompletion() = default;
devToolsEvent::~devToolsEvent() = default;

const Result<>& DevToolsRegistration() {
  // Registration runs once, on the first call, and its outcome is kept, so a failure is not tried
  // again. If the first interface fails, the second is not attempted.
  static const Result<> registered = []() -> Result<> {
    // The cast to void* drops the function's type, so the compiler will not notice here if an
    // Invoke signature stops matching the COM interface.
    auto completion = combridge::RegisterVTable<devToolsCompletion, combridge::IUnknown>(
        kDevToolsCompletionIID, {reinterpret_cast<void*>(&_devToolsCompletionInvoke)});
    if (!completion) return completion;
    return combridge::RegisterVTable<devToolsEvent, combridge::IUnknown>(
        kDevToolsEventIID, {reinterpret_cast<void*>(&_devToolsEventInvoke)});
  }();
  return registered;
}

HRESULT STDMETHODCALLTYPE _devToolsCompletionInvoke(void* self, HRESULT errorCode, LPCWSTR result) {
  // An exception must not unwind into the runtime's COM frames, so the callback runs under
  // Protect.
  panics::Protect([&] {
    if (auto completion = combridge::Resolve<devToolsCompletion>(self)) {
      completion->Complete(errorCode, w32::UTF16PtrToString(result));
    }
  });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
_devToolsEventInvoke(void* self, com::ICoreWebView2* /*sender*/,
                     com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
  panics::Protect([&] {
    // Without arguments there is nothing to read, so the event is dropped and the handler is not
    // called.
    if (args == nullptr) return;
    if (auto event = combridge::Resolve<devToolsEvent>(self)) {
      event->Receive(bind<ICoreWebView2DevToolsProtocolEventReceivedEventArgs>(args));
    }
  });
  return S_OK;
}

Result<> CallDevTools(ICoreWebView2& webview, std::string_view method,
                      std::string_view parametersAsJson, DevToolsCompletion completion) {
  // An empty session id stands for the page's own target, so both kinds of call share one path and
  // the same checks.
  return CallDevToolsForSession(webview, {}, method, parametersAsJson, std::move(completion));
}

Result<> CallDevToolsForSession(ICoreWebView2& webview, std::string_view sessionId,
                                std::string_view method, std::string_view parametersAsJson,
                                DevToolsCompletion completion) {
  if (const auto& registered = DevToolsRegistration(); !registered) {
    return std::unexpected(registered.error());
  }
  // A text the runtime cannot take fails the same way whether or not a session is asked for.
  for (std::string_view text : {method, parametersAsJson, sessionId}) {
    if (auto units = w32::StrictStringToUTF16(text); !units) return std::unexpected(units.error());
  }
  auto object = combridge::New<devToolsCompletion>(std::make_shared<devToolsCompletionFunc>(
      [completion = std::move(completion)](HRESULT errorCode, std::string result) {
        // Only negative codes are failures here, so a positive success code still delivers its
        // result. On failure any result text is dropped, and the completion sees either a result
        // or an error.
        if (errorCode < 0) {
          completion({}, w32::NewSystemError(static_cast<std::uint32_t>(errorCode)));
        } else {
          completion(std::move(result), std::nullopt);
        }
      }));
  // The runtime takes its own reference until it has called the object.
  scope::Exit release([&] { object.Close(); });
  auto* handler =
      static_cast<com::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*>(object.Ref());
  if (sessionId.empty()) {
    return webview.CallDevToolsProtocolMethod(method, parametersAsJson, handler);
  }
  // The newer interface is asked for only when a session is named, so a runtime without it can
  // still serve calls to the page's own target.
  auto eleventh = webview.QueryInterface11();
  if (!eleventh) return std::unexpected(eleventh.error());
  return (*eleventh)->CallDevToolsProtocolMethodForSession(sessionId, method, parametersAsJson,
                                                           handler);
}

Result<DevToolsUnsubscribe> OnDevTools(ICoreWebView2& webview, std::string_view eventName,
                                       DevToolsEventHandler handler) {
  if (const auto& registered = DevToolsRegistration(); !registered) {
    return std::unexpected(registered.error());
  }
  auto receiver = webview.GetDevToolsProtocolEventReceiver(eventName);
  if (!receiver) return std::unexpected(receiver.error());
  auto object = combridge::New<devToolsEvent>(std::make_shared<devToolsEventFunc>(
      [handler = std::move(handler)](ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
        deliver(handler, args);
      }));
  // While subscribed, the runtime's reference keeps the object.
  scope::Exit release([&] { object.Close(); });
  // Kept on the heap because the token and receiver must outlive this call, and because copies of
  // the returned function have to see the same state.
  auto state = std::make_shared<subscription>();
  if (auto added = (*receiver)->AddDevToolsProtocolEventReceived(
          static_cast<com::ICoreWebView2DevToolsProtocolEventReceivedEventHandler*>(object.Ref()),
          &state->token);
      !added) {
    return std::unexpected(added.error());
  }
  // Stored only after the handler was added, so a failed subscription leaves nothing to undo.
  state->receiver = std::move(*receiver);
  return DevToolsUnsubscribe([state]() -> Result<> {
    // Taking the receiver out before the removal makes this work once across all copies: the next
    // call finds it empty and succeeds without doing anything. This also holds if the removal
    // fails, so it cannot be retried.
    auto receiver = std::move(state->receiver);
    if (!receiver) return {};
    return receiver->RemoveDevToolsProtocolEventReceived(state->token);
  });
}

// The record's side of the channel: the webview it holds, once embedding has made one.
namespace {
Error noWebview() {
  return errs::Errorf("the DevTools channel needs a webview: embedding has not succeeded");
}
}  // namespace

Result<> Chromium::CallDevTools(std::string_view method, std::string_view parametersAsJson,
                                DevToolsCompletion completion) {
  // The same check opens all three methods, since the webview is dereferenced right after it. On
  // this error the completion is not called.
  if (!webview_) return std::unexpected(noWebview());
  // The edge:: prefix is needed: inside the class the plain name would find this member and not
  // the free function.
  return edge::CallDevTools(*webview_.get(), method, parametersAsJson, std::move(completion));
}

Result<> Chromium::CallDevToolsForSession(std::string_view sessionId, std::string_view method,
                                          std::string_view parametersAsJson,
                                          DevToolsCompletion completion) {
  if (!webview_) return std::unexpected(noWebview());
  return edge::CallDevToolsForSession(*webview_.get(), sessionId, method, parametersAsJson,
                                      std::move(completion));
}

Result<DevToolsUnsubscribe> Chromium::OnDevTools(std::string_view eventName,
                                                 DevToolsEventHandler handler) {
  if (!webview_) return std::unexpected(noWebview());
  // The returned operation holds the event receiver and not this record, so it does not use the
  // record when it runs.
  return edge::OnDevTools(*webview_.get(), eventName, std::move(handler));
}

}  // namespace fenro::internal::webview2::edge
