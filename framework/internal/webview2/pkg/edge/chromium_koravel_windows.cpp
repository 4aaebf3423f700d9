// The product's own operations of a Chromium: the link entry of the page's context menu and the
// watcher of the server's responses, both on handler objects that the runtime owns.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "framework/internal/webview2/pkg/edge/chromium_windows.hpp"
#include "framework/internal/webview2/pkg/edge/koravel_com.hpp"
#include "framework/internal/webview2/pkg/edge/koravel_origin.hpp"
#include "framework/pkg/conc/guarded.hpp"

namespace fenro::internal::webview2::edge {

namespace {

// The menu event and the creation of menu items come from these later interfaces. A runtime that
// lacks either one makes KoravelLinkTabs fail before a handler is registered.
constexpr std::string_view kWebView2_11IID = "{0be78e56-c193-4051-b943-23b460c08bdb}";
constexpr std::string_view kEnvironment9IID = "{f06f41bf-4b5a-49d8-b9f6-fa16cd29f274}";

// Slots of the menu's interfaces, as published.
constexpr std::size_t kAddContextMenuRequested = 100;   // ICoreWebView2_11
constexpr std::size_t kCreateContextMenuItem = 19;      // ICoreWebView2Environment9
constexpr std::size_t kGetMenuItems = 3;                // ...ContextMenuRequestedEventArgs
constexpr std::size_t kGetContextMenuTarget = 4;        // ...ContextMenuRequestedEventArgs
constexpr std::size_t kGetIsRequestedForMainFrame = 5;  // ...ContextMenuTarget
constexpr std::size_t kGetPageUri = 6;                  // ...ContextMenuTarget
constexpr std::size_t kGetFrameUri = 7;                 // ...ContextMenuTarget
constexpr std::size_t kGetLinkUri = 9;                  // ...ContextMenuTarget
constexpr std::size_t kInsertValueAtIndex = 6;          // ...ContextMenuItemCollection
constexpr std::size_t kAddCustomItemSelected = 14;      // ...ContextMenuItem
// A slot is the method's byte offset in the table divided by the pointer size. Tying each number
// to the declared table stops the build when they disagree; a wrong slot would call another method
// with mismatched arguments.
static_assert(kAddContextMenuRequested ==
              offsetof(com::iCoreWebView2_11Vtbl, AddContextMenuRequested) / sizeof(void*));
static_assert(kCreateContextMenuItem ==
              offsetof(com::iCoreWebView2Environment9Vtbl, CreateContextMenuItem) / sizeof(void*));
static_assert(kGetMenuItems ==
              offsetof(com::ICoreWebView2ContextMenuRequestedEventArgsVtbl, GetMenuItems) /
                  sizeof(void*));
static_assert(kGetContextMenuTarget ==
              offsetof(com::ICoreWebView2ContextMenuRequestedEventArgsVtbl, GetContextMenuTarget) /
                  sizeof(void*));
static_assert(kGetIsRequestedForMainFrame ==
              offsetof(com::ICoreWebView2ContextMenuTargetVtbl, GetIsRequestedForMainFrame) /
                  sizeof(void*));
static_assert(kGetPageUri ==
              offsetof(com::ICoreWebView2ContextMenuTargetVtbl, GetPageUri) / sizeof(void*));
static_assert(kGetFrameUri ==
              offsetof(com::ICoreWebView2ContextMenuTargetVtbl, GetFrameUri) / sizeof(void*));
static_assert(kGetLinkUri ==
              offsetof(com::ICoreWebView2ContextMenuTargetVtbl, GetLinkUri) / sizeof(void*));
static_assert(kInsertValueAtIndex ==
              offsetof(com::ICoreWebView2ContextMenuItemCollectionVtbl, InsertValueAtIndex) /
                  sizeof(void*));
static_assert(kAddCustomItemSelected ==
              offsetof(com::ICoreWebView2ContextMenuItemVtbl, AddCustomItemSelected) /
                  sizeof(void*));

constexpr wchar_t kOpenInNewTab[] = L"Open in new tab";

// The origin each Chromium's session watcher serves, with the number of the watcher that entered
// it: a handler the runtime lets go of late removes only its own entry.
struct sessionWatch {
  std::string origin;
  std::uint64_t number = 0;
};
// The map is keyed by the object's address, so an entry must not outlive its Chromium: another one
// created at the same address would pass for already watched.
conc::Guarded<std::map<const Chromium*, sessionWatch>>& sessionWatches() {
  static conc::Guarded<std::map<const Chromium*, sessionWatch>> watches;
  return watches;
}

}  // namespace

// Call it once per webview: no record of an earlier call is kept here, and a second call would
// register a second handler.
Result<> Chromium::KoravelLinkTabs(std::string_view origin) {
  if (!webview_ || !environment_ || shuttingDown_) {
    return std::unexpected(Error("webview unavailable"));
  }
  Result<void*> webview11 = koravelQuery(webview_.get(), kWebView2_11IID);
  if (!webview11) return std::unexpected(webview11.error());
  Result<void*> environment9 = koravelQuery(environment_.get(), kEnvironment9IID);
  if (!environment9) {
    // The first query already returned a reference, which this early exit has to give back.
    koravelRelease(*webview11);
    return std::unexpected(environment9.error());
  }
  // This reference is not released in this function. It passes to the handler, whose second
  // callback releases it when the handler is disposed of, so the environment stays usable for as
  // long as a menu can be requested.
  void* const environment = *environment9;
  // The handler can outlive this object, so the closure holds its own copy of the live flag and
  // reads it before touching any member. The origin is copied too, since the caller's view may end
  // with the call.
  auto* handler = newKoravelEventCallback(
      [this, live = koravelLive_, origin = std::string(origin), environment](void*, void* args) {
        if (*live) koravelContextMenuRequested(origin, environment, args);
        return S_OK;
      },
      [environment] { koravelRelease(environment); });
  com::EventRegistrationToken token{};
  const HRESULT added = koravelCOM<kAddContextMenuRequested>(*webview11, handler, &token);
  // The runtime holds its own reference while the handler is registered, for the webview's life.
  koravelRelease(handler);
  // Both releases come before the result is checked, so a refused registration takes the same path
  // as an accepted one.
  koravelRelease(*webview11);
  return checkHRESULT(added);
}

// Works in two stages: it decides from the menu's target whether the link qualifies, then builds
// the entry and puts it into the menu. Any failure on the way returns with the browser's own menu
// unchanged.
void Chromium::koravelContextMenuRequested(const std::string& origin, void* environment,
                                           void* args) {
  void* target = nullptr;
  if (koravelCOM<kGetContextMenuTarget>(args, &target) != S_OK || target == nullptr) return;
  BOOL mainFrame = FALSE;
  // If the frame kind cannot be read, the link is not fetched and the menu counts as foreign,
  // rather than taking the initial FALSE for an answer.
  const bool read = koravelCOM<kGetIsRequestedForMainFrame>(target, &mainFrame) == S_OK;
  const std::string link = read ? koravelString<kGetLinkUri>(target) : std::string();
  // The link, the page and, for a frame's menu, the frame must all be the server's.
  const bool ours =
      read && koravelOrigin(link, origin) &&
      koravelOrigin(koravelString<kGetPageUri>(target), origin) &&
      (mainFrame != FALSE || koravelOrigin(koravelString<kGetFrameUri>(target), origin));
  // Released before the decision is acted on, so that both outcomes are covered; the link has
  // already been copied into a string.
  koravelRelease(target);
  if (!ours) return;

  void* items = nullptr;
  if (koravelCOM<kGetMenuItems>(args, &items) != S_OK || items == nullptr) return;
  void* item = nullptr;
  if (koravelCOM<kCreateContextMenuItem>(
          environment, static_cast<LPCWSTR>(kOpenInNewTab), static_cast<com::IStream*>(nullptr),
          com::COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND, &item) != S_OK ||
      item == nullptr) {
    koravelRelease(items);
    return;
  }
  // The script is built now, while the link is at hand, and the closure keeps it until the entry
  // is chosen, which may happen after this function has returned. The live flag is read again at
  // that moment.
  auto* selected = newKoravelEventCallback(
      [this, live = koravelLive_, script = koravelOpenTabScript(origin, link)](void*, void*) {
        if (*live) Eval(script);
        return S_OK;
      });
  com::EventRegistrationToken token{};
  // The item is inserted only once its handler is attached, so an entry that would do nothing when
  // chosen is not shown. Index 0 puts it above the browser's items.
  if (koravelCOM<kAddCustomItemSelected>(item, selected, &token) == S_OK) {
    (void)koravelCOM<kInsertValueAtIndex>(items, std::uint32_t{0}, item);
  }
  // These drop this function's own references, whether or not the insertion took place.
  koravelRelease(selected);
  koravelRelease(item);
  koravelRelease(items);
}

// A repeated call with the same origin succeeds without registering anything: the first callback
// stays in use and the new one is dropped. Another origin is an error while the entry exists.
Result<> Chromium::KoravelWatchSession(std::string_view origin, std::function<void()> changed) {
  if (!webview_ || shuttingDown_) return std::unexpected(Error("webview unavailable"));
  static std::atomic<std::uint64_t> watchers{0};
  // Numbers need only be unique, so one spent on a call that returns early does no harm.
  const std::uint64_t number = ++watchers;
  {
    // The lock ends with this block, before any call into the runtime. Disposing of a handler
    // takes the same lock, so it must not be held across a release.
    auto watches = sessionWatches().Lock();
    if (auto found = watches->find(this); found != watches->end()) {
      if (found->second.origin == origin) return {};
      return std::unexpected(Error("session watcher origin changed"));
    }
  }
  Result<w32::ComPtr<ICoreWebView2_2>> webview2 = webview_->QueryInterface2();
  if (!webview2) return std::unexpected(webview2.error());
  auto* handler = newKoravelEventCallback(
      [this, live = koravelLive_, origin = std::string(origin), changed = std::move(changed)](
          void*, void* args) {
        // The live flag comes first because shuttingDown_ belongs to an object that may already be
        // gone.
        if (!*live || shuttingDown_ || args == nullptr) return S_OK;
        auto* received = static_cast<com::ICoreWebView2WebResourceResponseReceivedEventArgs*>(args);
        com::ICoreWebView2WebResourceRequest* request = nullptr;
        if (received->vtbl->GetRequest(received, &request) != S_OK || request == nullptr) {
          return S_OK;
        }
        // Takes over the reference that GetRequest handed out, so each return below gives it back.
        auto owned = adopt<ICoreWebView2WebResourceRequest>(request);
        // Every response from the origin triggers the callback, whatever its status or content;
        // whether the session really changed is for the callback to find out.
        if (koravelOrigin(owned->GetUri().value_or(""), origin)) changed();
        return S_OK;
      },
      [this, number] {
        // The object's address serves only as a key here and is not dereferenced, so this may run
        // after the Chromium is gone. If watcher 1 is disposed of after watcher 2 took the entry,
        // the numbers differ and the entry stays.
        auto watches = sessionWatches().Lock();
        if (auto found = watches->find(this);
            found != watches->end() && found->second.number == number) {
          watches->erase(found);
        }
      });
  // Entered before registration, because a refused handler is disposed of at the release below and
  // its cleanup must find the entry. Entered afterwards, it would remain and make the next call
  // report success without a watcher.
  sessionWatches().Lock()->insert_or_assign(this, sessionWatch{std::string(origin), number});
  com::EventRegistrationToken token{};
  auto* raw = static_cast<com::ICoreWebView2_2*>(webview2->get());
  const HRESULT added = raw->vtbl->AddWebResourceResponseReceived(
      raw, reinterpret_cast<com::IUnknown*>(handler), &token);
  // Refused, the runtime holds no reference: this release disposes of the handler and its entry.
  koravelRelease(handler);
  return checkHRESULT(added);
}

// Erases by address whatever the watcher's number, which frees the address for a later Chromium. A
// handler disposed of afterwards finds no entry of its own and does nothing.
void Chromium::forgetKoravelSessionWatch() {
  sessionWatches().Lock()->erase(this);
}

}  // namespace fenro::internal::webview2::edge
