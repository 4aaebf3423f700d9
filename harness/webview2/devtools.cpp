// The DevTools protocol: method calls answered by the backend, event receivers, and the events a
// test fires at them.

#include <memory>
#include <string>
#include <utility>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {
namespace {

// Carries DevTools traffic both ways. A method call goes to the backend and its answer returns to
// the program's handler through a callback. An event goes from fireDevToolsEvent to the handlers
// that receivers have put in the view's map under the event's name. A receiver holds just the view
// and that name, so two receivers for one name share a handler list, and handlers stay subscribed
// after their receiver is gone.
struct devToolsArgsObject : onlyUnknown {
  // Points at the table inside this same object, since its slots depend on the version offered; a
  // copied or moved object would still point at the old one.
  const com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs2Vtbl* vtbl = &own;
  counter count;
  com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs2Vtbl own{};
  bool second = false;
  std::wstring json;
  std::wstring session;

  bool answers(const GUID& iid) const {
    return second &&
           IsEqualGUID(iid, com::IID_ICoreWebView2DevToolsProtocolEventReceivedEventArgs2);
  }

  using Raw = com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs2;
  explicit devToolsArgsObject(bool withSecond) : second(withSecond) {
    unknownSlots<devToolsArgsObject, Raw>(own);
    own.GetParameterObjectAsJson = &getter<&devToolsArgsObject::json>::slot;
    own.GetSessionId = &getter<&devToolsArgsObject::session>::slot;
    // An older version keeps the session text but not the slot that reads it.
    if (!second) {
      fillSlots(own,
                HARNESS_SLOT_INDEX(com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs2Vtbl,
                                   GetSessionId),
                &pastVersion);
    }
  }
};

struct devToolsReceiverObject : onlyUnknown {
  const com::ICoreWebView2DevToolsProtocolEventReceiverVtbl* vtbl = &table();
  counter count;
  std::shared_ptr<viewState> view;
  std::wstring name;

  static const com::ICoreWebView2DevToolsProtocolEventReceiverVtbl& table() {
    using Raw = com::ICoreWebView2DevToolsProtocolEventReceiver;
    static const auto t = [] {
      com::ICoreWebView2DevToolsProtocolEventReceiverVtbl t{};
      unknownSlots<devToolsReceiverObject, Raw>(t);
      t.AddDevToolsProtocolEventReceived =
          [](Raw* p, com::ICoreWebView2DevToolsProtocolEventReceivedEventHandler* handler,
             EventRegistrationToken* token) -> HRESULT {
        // Both pointers are checked before anything is added, since a handler without a token
        // could not be removed again.
        if (handler == nullptr || token == nullptr) return E_POINTER;
        auto& self = of<devToolsReceiverObject>(p);
        if (self.view->closed) return invalidState;
        // Indexing the map creates the name's handler list at the first subscription.
        token->value = self.view->add(self.view->devToolsHandlers[self.name],
                                      reinterpret_cast<com::IUnknown*>(handler));
        self.view->record(callKind::devToolsEventSubscribed, self.name);
        return S_OK;
      };
      t.RemoveDevToolsProtocolEventReceived = [](Raw* p, EventRegistrationToken token) -> HRESULT {
        // Removal works on a closed view too, and a name without handlers still gives S_OK. The
        // lookup uses find so that it leaves no empty list behind.
        auto& self = of<devToolsReceiverObject>(p);
        auto found = self.view->devToolsHandlers.find(self.name);
        if (found != self.view->devToolsHandlers.end())
          self.view->remove(found->second, token.value);
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

}  // namespace

HRESULT callDevTools(viewState& view, const std::wstring& session, LPCWSTR method,
                     LPCWSTR parameters,
                     com::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) {
  if (view.closed) return invalidState;
  if (method == nullptr || parameters == nullptr) return E_INVALIDARG;
  if (handler == nullptr) return E_POINTER;
  // Recorded before the backend is asked, so a call that the backend then declines is on record as
  // well.
  view.record(callKind::devToolsMethodCalled, method, 0, parameters, session);
  // The handler's own reference is held until the answer has reached it.
  auto* unknown = reinterpret_cast<com::IUnknown*>(handler);
  unknown->vtbl->AddRef(unknown);
  const bool started =
      currentBackend().callDevTools(view.index, session, method, parameters,
                                    [unknown](std::int32_t code, const std::wstring& json) {
                                      // The text pointer is good only while the handler runs; a
                                      // handler that needs it later must copy it.
                                      invokeHandler<HRESULT, LPCWSTR>(unknown, code, json.c_str());
                                      unknown->vtbl->Release(unknown);
                                    });
  // The reference is released once on either path: by the callback if the call started, here if it
  // did not.
  if (!started) unknown->vtbl->Release(unknown);
  return started ? S_OK : E_FAIL;
}

com::ICoreWebView2DevToolsProtocolEventReceiver* newDevToolsReceiver(
    std::shared_ptr<viewState> view, std::wstring name) {
  auto* receiver = new devToolsReceiverObject;
  receiver->view = std::move(view);
  receiver->name = std::move(name);
  return reinterpret_cast<com::ICoreWebView2DevToolsProtocolEventReceiver*>(receiver);
}

std::int32_t fireDevToolsEvent(std::int32_t index, const wchar_t* eventName,
                               const wchar_t* sessionId, const wchar_t* json) {
  // The result is -1 without an open view, 0 when the name has no handler list, and otherwise the
  // number of handlers invoked.
  auto view = openView(index);
  if (!view) return -1;
  auto found = view->devToolsHandlers.find(in(eventName));
  if (found == view->devToolsHandlers.end()) return 0;
  // The offered version is looked up at each firing, and one arguments object serves the handlers
  // of that firing.
  auto* args = new devToolsArgsObject(offers(offersDevToolsEventArgs2));
  args->json = in(json);
  args->session = in(sessionId);
  const std::int32_t invoked = view->invokeAll(
      found->second, sender(*view),
      reinterpret_cast<com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs*>(args));
  // Gives up the creator's reference; a handler that kept the arguments lives on its own.
  releaseObject(args);
  return invoked;
}

}  // namespace harness::webview2
