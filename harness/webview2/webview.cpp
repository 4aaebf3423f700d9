// The webview object: navigation, scripts, web messages, resource filters, virtual hosts and the
// way to its settings, cookies and DevTools; its table ends with the newest version offered.

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {

// Builds the function table of a COM webview whose slots work on a viewState shared with the
// objects it hands out. The constructor layers the table: a default answer everywhere, then the
// real slots, then a refusal for slots beyond the offered version, so the order of those writes
// decides what a caller reaches. A typical slot finds its state from the raw pointer, refuses a
// closed view, checks its arguments and records the call. Script execution and DevTools calls go
// further, to the backend or a shared helper, and answer through the caller's completion handler.
webviewObject::~webviewObject() {
  // The view is shared and may outlive this object, so its pointer back is cleared before it can
  // dangle.
  view->webview = nullptr;
}

// Each later interface depends on its own bit alone, while the table's end is set by the lowest
// version missing. The two agree only when the mask is cumulative, with the bits for 2 and 3 set
// whenever the one for 11 is.
bool webviewObject::answers(const GUID& iid) const {
  return (IsEqualGUID(iid, com::IID_ICoreWebView2_2) && (offered & offersWebView2_2)) ||
         (IsEqualGUID(iid, com::IID_ICoreWebView2_3) && (offered & offersWebView2_3)) ||
         (IsEqualGUID(iid, com::IID_ICoreWebView2_11) && (offered & offersWebView2_11));
}

webviewObject::webviewObject(std::shared_ptr<viewState> shared, std::uint32_t mask)
    : offered(mask), view(std::move(shared)) {
  // Has to come first, because it writes from slot 0 and would wipe out anything assigned earlier.
  // A slot that nothing below assigns keeps this answer.
  fillSlots(own, 0, &notImplemented);
  unknownSlots<webviewObject, Raw>(own);
  own.GetSettings = [](Raw* p, com::ICoreWebViewSettings** out) -> HRESULT {
    // The pointer is tested, then cleared before the closed check, so a caller whose call fails is
    // left with null and not an old value.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    auto& self = of<webviewObject>(p);
    if (self.view->closed) return invalidState;
    std::uint32_t mask = 0;
    {
      // The lock covers only the copy of the mask, and newSettings runs after it is released. The
      // settings follow the mask in force now, which may differ from the one this webview was
      // created with.
      std::lock_guard guard(controlLock);
      mask = controls.offered;
    }
    *out = newSettings(self.view, mask);
    return S_OK;
  };
  own.GetSource = &getter<&webviewObject::view, &viewState::source>::slot;
  own.Navigate = [](Raw* p, LPCWSTR uri) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    if (uri == nullptr) return E_INVALIDARG;
    // The source changes at once, within the call; this slot raises no navigation event itself.
    v.source = uri;
    v.record(callKind::navigate, uri);
    return S_OK;
  };
  own.NavigateToString = [](Raw* p, LPCWSTR html) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    if (html == nullptr) return E_INVALIDARG;
    // Markup passed as a string has no address of its own, so the source becomes the blank page
    // and the markup goes only into the record.
    v.source = L"about:blank";
    v.record(callKind::navigateToString, html);
    return S_OK;
  };
  own.Reload = [](Raw* p) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    v.record(callKind::reloaded);
    return S_OK;
  };
  HARNESS_EVENT(webviewObject, own, NavigationStarting, navigationStarting)
  HARNESS_EVENT(webviewObject, own, ContentLoading, contentLoading)
  HARNESS_EVENT(webviewObject, own, SourceChanged, sourceChanged)
  HARNESS_EVENT(webviewObject, own, HistoryChanged, historyChanged)
  HARNESS_EVENT(webviewObject, own, NavigationCompleted, navigationCompleted)
  HARNESS_EVENT(webviewObject, own, FrameNavigationStarting, frameNavigationStarting)
  HARNESS_EVENT(webviewObject, own, FrameNavigationCompleted, frameNavigationCompleted)
  HARNESS_EVENT(webviewObject, own, ScriptDialogOpening, scriptDialogOpening)
  HARNESS_EVENT(webviewObject, own, PermissionRequested, permissionRequested)
  HARNESS_EVENT(webviewObject, own, ProcessFailed, processFailed)
  own.AddScriptToExecuteOnDocumentCreated =
      [](Raw* p, LPCWSTR script,
         com::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler)
      -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    if (script == nullptr) return E_INVALIDARG;
    // The counter belongs to the view and moves on after each use: if it stands at 1, this script
    // gets "1" and the next "2". The id is recorded with the script so that a later removal can be
    // matched to it.
    const std::wstring id = std::to_wstring(v.nextScript++);
    v.record(callKind::scriptAdded, script, 0, id);
    if (handler == nullptr) return S_OK;
    // The id is captured by value because the completion may run after this slot has returned and
    // its local string is gone.
    const bool posted = postCompletion(
        handler, [id](com::IUnknown* h) { invokeHandler<HRESULT, LPCWSTR>(h, S_OK, id.c_str()); });
    return posted ? S_OK : E_FAIL;
  };
  own.RemoveScriptToExecuteOnDocumentCreated = [](Raw* p, LPCWSTR id) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    // No lookup is made, so an id that was never handed out is recorded and answered with S_OK
    // too.
    v.record(callKind::scriptRemoved, {}, 0, in(id));
    return S_OK;
  };
  own.ExecuteScript = [](Raw* p, LPCWSTR script,
                         com::ICoreWebView2ExecuteScriptCompletedHandler* handler) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    if (script == nullptr) return E_INVALIDARG;
    v.record(callKind::scriptExecuted, script);
    if (handler == nullptr)
      return currentBackend().executeScript(v.index, script, {}) ? S_OK : E_FAIL;
    // The handler's own reference is held until the answer has reached it.
    auto* unknown = reinterpret_cast<com::IUnknown*>(handler);
    // Taken before the backend is called, so the reference is in place however soon the callback
    // runs.
    unknown->vtbl->AddRef(unknown);
    const bool started = currentBackend().executeScript(
        v.index, script, [unknown](std::int32_t code, const std::wstring& json) {
          invokeHandler<HRESULT, LPCWSTR>(unknown, code, json.c_str());
          unknown->vtbl->Release(unknown);
        });
    // The callback releases the reference when it runs, and this line does so when nothing was
    // started. The balance needs a backend that calls back exactly once after returning true and
    // not at all after returning false.
    if (!started) unknown->vtbl->Release(unknown);
    return started ? S_OK : E_FAIL;
  };
  own.PostWebMessageAsJSON = [](Raw* p, LPCWSTR json) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    if (json == nullptr) return E_INVALIDARG;
    // The text is recorded as given, without being parsed, so malformed JSON is not refused here.
    v.record(callKind::messagePostedAsJson, json);
    return S_OK;
  };
  own.PostWebMessageAsString = [](Raw* p, LPCWSTR message) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    if (message == nullptr) return E_INVALIDARG;
    v.record(callKind::messagePostedAsString, message);
    return S_OK;
  };
  HARNESS_EVENT(webviewObject, own, WebMessageReceived, webMessageReceived)
  own.CallDevToolsProtocolMethod =
      [](Raw* p, LPCWSTR method, LPCWSTR parameters,
         com::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) -> HRESULT {
    return callDevTools(state(p), L"", method, parameters, handler);
  };
  own.GetBrowserProcessID = [](Raw*, std::uint32_t* out) -> HRESULT {
    // The answer is the process this code runs in, and it is given even for a closed view.
    return outValue<std::uint32_t>(GetCurrentProcessId(), out);
  };
  own.GetCanGoBack = &getter<&webviewObject::view, &viewState::canGoBack>::slot;
  own.GetCanGoForward = &getter<&webviewObject::view, &viewState::canGoForward>::slot;
  own.GoBack = [](Raw* p) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    // Only the request is recorded: canGoBack is not consulted and source stays as it was.
    v.record(callKind::wentBack);
    return S_OK;
  };
  own.GoForward = [](Raw* p) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    v.record(callKind::wentForward);
    return S_OK;
  };
  own.GetDevToolsProtocolEventReceiver =
      [](Raw* p, LPCWSTR name, com::ICoreWebView2DevToolsProtocolEventReceiver** out) -> HRESULT {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    auto& self = of<webviewObject>(p);
    if (self.view->closed) return invalidState;
    // A receiver is made for one named event, so an empty name is refused along with null.
    if (name == nullptr || *name == L'\0') return E_INVALIDARG;
    *out = newDevToolsReceiver(self.view, name);
    return S_OK;
  };
  HARNESS_EVENT(webviewObject, own, NewWindowRequested, newWindowRequested)
  HARNESS_EVENT(webviewObject, own, DocumentTitleChanged, documentTitleChanged)
  own.GetDocumentTitle = [](Raw*, LPWSTR* out) -> HRESULT { return outText(L"", out); };
  own.OpenDevToolsWindow = [](Raw* p) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    v.record(callKind::devToolsWindowOpened);
    return S_OK;
  };
  HARNESS_EVENT(webviewObject, own, ContainsFullScreenElementChanged,
                containsFullScreenElementChanged)
  own.GetContainsFullScreenElement = &getter<&webviewObject::view, &viewState::fullScreen>::slot;
  HARNESS_EVENT(webviewObject, own, WebResourceRequested, webResourceRequested)
  own.AddWebResourceRequestedFilter =
      [](Raw* p, LPCWSTR uri, com::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    if (uri == nullptr) return E_INVALIDARG;
    // The context travels in the record's number field, beside the address pattern.
    v.record(callKind::filterAdded, uri, context);
    return S_OK;
  };
  own.RemoveWebResourceRequestedFilter =
      [](Raw* p, LPCWSTR uri, com::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    if (uri == nullptr) return E_INVALIDARG;
    v.record(callKind::filterRemoved, uri, context);
    return S_OK;
  };
  HARNESS_EVENT(webviewObject, own, WindowCloseRequested, windowCloseRequested)
  // Second version.
  HARNESS_EVENT(webviewObject, own, WebResourceResponseReceived, webResourceResponseReceived)
  HARNESS_EVENT(webviewObject, own, DomContentLoaded, domContentLoaded)
  own.GetCookieManager = [](Raw* p, com::ICoreWebView2CookieManager** out) -> HRESULT {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The cookie manager is given only the view's index, whereas settings and event receivers get
    // the shared view itself.
    auto& v = state(p);
    if (v.closed) return invalidState;
    *out = newCookieManager(v.index);
    return S_OK;
  };
  own.GetEnvironment = [](Raw* p, com::ICoreWebView2Environment** out) -> HRESULT {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    auto& v = state(p);
    if (v.closed) return invalidState;
    *out = v.environment;
    // A COM caller releases what it receives. The view's environment pointer is an existing one,
    // so it needs an extra reference here, or that release would use up someone else's.
    addRefCom(*out);
    return S_OK;
  };
  // Third version.
  own.GetIsSuspended = [](Raw*, BOOL* out) -> HRESULT { return outBool(false, out); };
  own.SetVirtualHostNameToFolderMapping = [](Raw* p, LPCWSTR host, LPCWSTR folder,
                                             std::uint32_t access) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    if (host == nullptr || folder == nullptr) return E_INVALIDARG;
    // The record takes text, number, text, so access goes between host and folder, unlike the
    // order of this slot's parameters.
    v.record(callKind::virtualHostMapped, host, access, folder);
    return S_OK;
  };
  own.ClearVirtualHostNameToFolderMapping = [](Raw* p, LPCWSTR host) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    v.record(callKind::virtualHostUnmapped, in(host));
    return S_OK;
  };
  // Eleventh version.
  own.CallDevToolsProtocolMethodForSession =
      [](Raw* p, LPCWSTR session, LPCWSTR method, LPCWSTR parameters,
         com::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) -> HRESULT {
    // Null is refused here because the session is passed on as text; the slot without a session
    // shares the same helper.
    if (session == nullptr) return E_INVALIDARG;
    return callDevTools(state(p), session, method, parameters, handler);
  };
  HARNESS_EVENT(webviewObject, own, ContextMenuRequested, contextMenuRequested)

  // The layout ends with the newest version the object has.
  std::size_t end = sizeof(own) / sizeof(void*);
  // The tests run from newest to oldest and each overwrites end, so the lowest missing version
  // wins. With 2 and 3 offered but not 11, the table ends at Versions4To10; with only 2, at
  // TrySuspend; with none, at AddWebResourceResponseReceived.
  if (!(mask & offersWebView2_11))
    end = HARNESS_SLOT_INDEX(com::iCoreWebView2_11Vtbl, Versions4To10);
  if (!(mask & offersWebView2_3)) end = HARNESS_SLOT_INDEX(com::iCoreWebView2_11Vtbl, TrySuspend);
  if (!(mask & offersWebView2_2)) {
    end = HARNESS_SLOT_INDEX(com::iCoreWebView2_11Vtbl, AddWebResourceResponseReceived);
  }
  // Must stay last, since it replaces real slots assigned above that the mask does not offer. With
  // all three versions offered, end equals the slot count and nothing is replaced.
  fillSlots(own, end, &pastVersion);
}

}  // namespace harness::webview2
