#pragma once

// What the stand-in's object files need of each other: the state a webview and its controller
// share, the webview and controller objects, and the objects one file makes for another.

#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/webview2/objects.hpp"
#include "harness/webview2/slots.hpp"
#include "harness/webview2/version.hpp"

namespace harness::webview2 {

struct webviewObject;
struct controllerObject;

// ---- Views (views.cpp) ------------------------------------------------------------------------

struct registration {
  std::int64_t token;
  com::IUnknown* handler;  // one reference
};

inline constexpr std::size_t settingCount = static_cast<std::size_t>(setting::count);
inline constexpr std::size_t eventCount = static_cast<std::size_t>(eventKind::count);

// A picture of the page, top-down 32-bit BGRA rows, and the size it covers in the view's window.
struct viewFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  int coveredWidth = 0;
  int coveredHeight = 0;
};

struct viewState;
// The view's own child window in its parent, as the runtime has one: it shows the page's latest
// frame, takes focus and input, and follows the controller's bounds and visibility (views.cpp).
void placeViewWindow(viewState& view);
void focusViewWindow(viewState& view);
void showFrame(viewState& view, viewFrame frame);
void destroyViewWindow(viewState& view);

// A webview and its controller: the state both serve, the handlers registered on either.
struct viewState {
  std::int32_t index = -1;
  com::ICoreWebView2Environment* environment = nullptr;  // one reference until closed
  webviewObject* webview = nullptr;                      // no reference; cleared when it goes
  controllerObject* controller = nullptr;                // likewise
  bool closed = false;

  Rect bounds{0, 0, 0, 0};
  bool visible = true;
  double zoom = 1.0;
  HWND parent = nullptr;
  HWND window = nullptr;         // the view's own, in `parent`; null once gone
  viewFrame frame;               // the page's latest, which the window paints
  std::int32_t framesShown = 0;  // frames handed to the window
  com::COREWEBVIEW2_COLOR background{255, 255, 255, 255};
  com::COREWEBVIEW2_BOUNDS_MODE boundsMode = 0;
  double rasterizationScale = 1.0;
  bool detectMonitorScale = true;
  bool allowExternalDrop = true;
  bool fullScreen = false;
  // Composition hosting: the visual the program gave (one reference until closed) and the cursor
  // the page asks for.
  bool composition = false;
  com::IUnknown* rootVisualTarget = nullptr;
  HCURSOR cursor = nullptr;
  std::uint32_t systemCursorId = 0;
  bool canGoBack = false;
  bool canGoForward = false;
  std::wstring source = L"about:blank";
  std::wstring userAgent =
      L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) StandIn/" + standinVersionWide();
  std::array<std::int64_t, settingCount> settings{};

  std::array<std::vector<registration>, eventCount> handlers;
  std::map<std::wstring, std::vector<registration>> devToolsHandlers;
  std::int64_t nextToken = 1;
  std::int32_t nextScript = 1;
  std::uint64_t nextNavigation = 1;

  viewState() {
    settings.fill(1);
    settings[static_cast<std::size_t>(setting::isPasswordAutosaveEnabled)] = 0;
    settings[static_cast<std::size_t>(setting::hiddenPdfToolbarItems)] = 0;
    settings[static_cast<std::size_t>(setting::isNonClientRegionSupportEnabled)] = 0;
  }

  void record(callKind kind, std::wstring text = {}, double number = 0, std::wstring text1 = {},
              std::wstring text2 = {}, double number1 = 0) {
    callRecord call;
    call.view = index;
    call.kind = kind;
    call.texts[0] = std::move(text);
    call.texts[1] = std::move(text1);
    call.texts[2] = std::move(text2);
    call.numbers[0] = number;
    call.numbers[1] = number1;
    currentBackend().called(call);
  }

  // The runtime lets go of the handlers and the environment when the webview closes.
  void close() {
    if (closed) return;
    closed = true;
    destroyViewWindow(*this);
    std::vector<com::IUnknown*> dropped;
    for (auto& list : handlers) {
      for (auto& r : list) dropped.push_back(r.handler);
      list.clear();
    }
    for (auto& [name, list] : devToolsHandlers) {
      for (auto& r : list) dropped.push_back(r.handler);
    }
    devToolsHandlers.clear();
    for (auto* handler : dropped) handler->vtbl->Release(handler);
    releaseCom(std::exchange(rootVisualTarget, nullptr));
    releaseCom(std::exchange(environment, nullptr));
    record(callKind::closed);
  }

  std::int64_t add(std::vector<registration>& list, com::IUnknown* handler) {
    handler->vtbl->AddRef(handler);
    const std::int64_t token = nextToken++;
    list.push_back({token, handler});
    return token;
  }
  void remove(std::vector<registration>& list, std::int64_t token) {
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const registration& r) { return r.token == token; });
    if (found == list.end()) return;
    com::IUnknown* handler = found->handler;
    list.erase(found);
    handler->vtbl->Release(handler);
  }

  // Invokes every handler of the list; each keeps a reference while it runs, so a handler may
  // remove itself.
  template <class First, class Second>
  std::int32_t invokeAll(const std::vector<registration>& list, First first, Second second) {
    const auto snapshot = list;
    for (const auto& r : snapshot) r.handler->vtbl->AddRef(r.handler);
    for (const auto& r : snapshot) invokeHandler(r.handler, first, second);
    for (const auto& r : snapshot) r.handler->vtbl->Release(r.handler);
    return static_cast<std::int32_t>(snapshot.size());
  }
  std::vector<registration>& of(eventKind kind) { return handlers[static_cast<std::size_t>(kind)]; }
};

// The view at `index`, null when there is none; the main thread's.
std::shared_ptr<viewState> viewAt(std::int32_t index);
// The view a test fires at: it must exist and be open.
std::shared_ptr<viewState> openView(std::int32_t index);
// A new webview with its controller; the controller carries the creator's reference.
controllerObject* newView(com::ICoreWebView2Environment* environment, HWND parent);
// Forgets the views made.
void forgetViews();

inline com::ICoreWebView2* sender(viewState& view) {
  return reinterpret_cast<com::ICoreWebView2*>(view.webview);
}
inline com::ICoreWebView2Controller* controllerSender(viewState& view) {
  return reinterpret_cast<com::ICoreWebView2Controller*>(view.controller);
}

template <class Object, eventKind Kind, class Raw, class Handler>
HRESULT STDMETHODCALLTYPE addHandler(Raw* p, Handler* handler, EventRegistrationToken* token) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  auto& view = *of<Object>(p).view;
  if (view.closed) return invalidState;
  HRESULT refused = S_OK;
  {
    std::lock_guard guard(controlLock);
    if (controls.failingRegistration == static_cast<std::int32_t>(Kind)) {
      refused = controls.failingRegistrationCode;
    }
  }
  view.record(callKind::handlerAdded, {}, static_cast<double>(Kind), {}, {},
              static_cast<double>(refused));
  if (refused != S_OK) return refused;
  token->value = view.add(view.of(Kind), reinterpret_cast<com::IUnknown*>(handler));
  return S_OK;
}

template <class Object, eventKind Kind, class Raw>
HRESULT STDMETHODCALLTYPE removeHandler(Raw* p, EventRegistrationToken token) {
  auto& view = *of<Object>(p).view;
  view.remove(view.of(Kind), token.value);
  return S_OK;
}

#define HARNESS_EVENT(Object, table, Name, Kind)          \
  table.Add##Name = &addHandler<Object, eventKind::Kind>; \
  table.Remove##Name = &removeHandler<Object, eventKind::Kind>;

// ---- Webview (webview.cpp) and controller (controller.cpp) ------------------------------------

struct webviewObject {
  const com::iCoreWebView2_11Vtbl* vtbl = &own;
  counter count;
  com::iCoreWebView2_11Vtbl own{};
  std::uint32_t offered = 0;
  std::shared_ptr<viewState> view;

  webviewObject(std::shared_ptr<viewState> shared, std::uint32_t mask);
  ~webviewObject();
  bool answers(const GUID& iid) const;

  using Raw = com::ICoreWebView2_11;
  static viewState& state(Raw* p) { return *of<webviewObject>(p).view; }
};

// The composition controller's interface of a controller: a second vtable on the controller
// object, which shares its count and its view. A window-hosted controller leaves it empty.
struct compositionFace {
  const com::ICoreWebView2CompositionControllerVtbl* vtbl = nullptr;
  controllerObject* owner = nullptr;
  std::shared_ptr<viewState> view;

  using Raw = com::ICoreWebView2CompositionController;
};

struct controllerObject {
  const com::ICoreWebView2Controller4Vtbl* vtbl = &own;
  counter count;
  com::ICoreWebView2Controller4Vtbl own{};
  std::uint32_t offered = 0;
  std::shared_ptr<viewState> view;
  webviewObject* webview = nullptr;  // one reference
  compositionFace composition;

  controllerObject(std::shared_ptr<viewState> shared, std::uint32_t mask, webviewObject* pair);
  ~controllerObject();
  bool answers(const GUID& iid) const;

  using Raw = com::ICoreWebView2Controller4;
  static viewState& state(Raw* p) { return *of<controllerObject>(p).view; }
};

// Makes a new controller a composition controller and answers its composition interface, which
// carries the controller's reference (composition.cpp).
com::ICoreWebView2CompositionController* makeComposition(controllerObject* controller);
inline com::ICoreWebView2CompositionController* compositionSender(viewState& view) {
  return reinterpret_cast<com::ICoreWebView2CompositionController*>(&view.controller->composition);
}

// ---- What one file makes for another ----------------------------------------------------------

// The later interfaces the control table offers now (objects.cpp).
bool offers(std::uint32_t bit);

// HTTP headers in order (headers.cpp).
using headerList = std::vector<std::pair<std::wstring, std::wstring>>;
// "Name: value" lines separated by LF or CR LF.
headerList parseHeaders(const std::wstring& text);
// "Name: value" lines, each ended by CR LF.
std::wstring headerText(const headerList& headers);
com::ICoreWebView2HttpRequestHeaders* newRequestHeaders(std::shared_ptr<headerList> headers);
com::ICoreWebView2HttpResponseHeaders* newResponseHeaders(std::shared_ptr<headerList> headers);

// Runs `complete` once, when the program completes it (deferral.cpp).
com::ICoreWebView2Deferral* newDeferral(std::function<void()> complete);

// A response the program made (requests.cpp); `headers` as parseHeaders takes them.
com::ICoreWebView2WebResourceResponse* newResponse(com::IStream* content, int status,
                                                   const std::wstring& reason,
                                                   const std::wstring& headers);
// A request as the runtime reports it beside a response it received (requests.cpp).
com::ICoreWebView2WebResourceRequest* newRequest(const std::wstring& method,
                                                 const std::wstring& uri,
                                                 const std::wstring& headers);
// Forgets the requests fired (requests.cpp).
void forgetRequests();

// One intercepted request and, once the program has answered it, its answer.
struct requestRecord {
  bool answered = false;
  bool deferred = false;
  bool hasResponse = false;
  int status = 0;
  std::wstring reason;
  std::wstring responseHeaders;
  std::vector<std::uint8_t> body;
  std::wstring requestHeaders;  // after the handlers, which may change them
};
// Fires WebResourceRequested for a request; `answered` (when not empty) runs once with the answer,
// when the handlers have returned or the deferral they took completes.
std::int32_t interceptRequest(std::int32_t view, const std::wstring& method,
                              const std::wstring& uri, const std::wstring& headers,
                              const std::vector<std::uint8_t>& body, std::uint32_t resourceContext,
                              std::function<void(const requestRecord&)> answered,
                              std::int32_t* request);

// A navigation's start (events.cpp): its id, the handlers invoked and whether one cancelled it.
struct navigationStart {
  std::uint64_t id = 0;
  std::int32_t invoked = 0;
  bool cancelled = false;
};
navigationStart startNavigation(viewState& view, const std::wstring& uri, bool userInitiated);
std::int32_t fireContentLoading(std::int32_t view, bool isErrorPage, std::uint64_t navigationId);

// Forgets the permission requests fired (events.cpp).
void forgetPermissions();

// A webview's settings, as far as `mask` offers them (settings.cpp).
com::ICoreWebViewSettings* newSettings(std::shared_ptr<viewState> view, std::uint32_t mask);

// The profile's cookie manager, as the webview `view` hands it out (cookies.cpp).
com::ICoreWebView2CookieManager* newCookieManager(std::int32_t view);

// ---- Context menus (context_menus.cpp) -------------------------------------------------------

// What lies under the pointer when a page's context menu is asked for; absent texts are things
// that are not there (no link, no selection).
struct contextMenuTarget {
  std::uint32_t kind = 0;  // COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND
  bool editable = false;
  bool mainFrame = true;
  std::wstring pageUri;
  std::wstring frameUri;
  std::optional<std::wstring> linkUri;
  std::optional<std::wstring> linkText;
  std::optional<std::wstring> sourceUri;
  std::optional<std::wstring> selection;
};

// One item of a menu as it shows.
struct shownMenuItem {
  std::wstring label;
  std::uint32_t kind = 0;  // COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND
  bool enabled = true;
  bool checked = false;
  std::int32_t commandId = 0;
  std::vector<shownMenuItem> children;
};
// Shows a menu and answers the command id of the item chosen; none when it was dismissed.
using menuShow = std::function<std::optional<std::int32_t>(const std::vector<shownMenuItem>&)>;

// Raises ContextMenuRequested for `target` with the browser's own items, the menu at `at` in the
// view; unless the program handled it, `show` shows it (when the program's deferral completes, if
// it took one) and the chosen item is carried out: the program's own items raise their
// CustomItemSelected. The handlers invoked, -1 without an open view.
std::int32_t requestContextMenu(std::int32_t view, const contextMenuTarget& target, POINT at,
                                menuShow show);
// The environment's CreateContextMenuItem: one of the program's own items.
HRESULT newProgramMenuItem(LPCWSTR label, com::IStream* icon, std::uint32_t kind,
                           com::ICoreWebView2ContextMenuItem** out);

// Responses received (responses_received.cpp): raises WebResourceResponseReceived on the view.
struct responseRecord {
  std::wstring method;
  std::wstring uri;
  std::wstring requestHeaders;  // "Name: value" lines
  int status = 0;
  std::wstring reason;
  std::wstring responseHeaders;
};
std::int32_t responseReceived(std::int32_t view, const responseRecord& response);

// DevTools (devtools.cpp).
com::ICoreWebView2DevToolsProtocolEventReceiver* newDevToolsReceiver(
    std::shared_ptr<viewState> view, std::wstring name);
HRESULT callDevTools(viewState& view, const std::wstring& session, LPCWSTR method,
                     LPCWSTR parameters,
                     com::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler);

}  // namespace harness::webview2
