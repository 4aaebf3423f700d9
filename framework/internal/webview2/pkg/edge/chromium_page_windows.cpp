// The page operations of a Chromium, its settings, and the road of each runtime event to the
// owner's callback.

#include <fmt/format.h>

#include <string>
#include <utility>

#include "framework/internal/webview2/pkg/edge/chromium_windows.hpp"
#include "framework/internal/webview2/pkg/edge/stdlog.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::internal::webview2::edge {

namespace {

// ERROR_IO_PENDING: a script or message the runtime took but has not finished with.
constexpr std::uint32_t kPendingCode = 997;

// AsSystemError gives null for an error that carries no system code, and such an error counts as a
// real failure here. Eval and MessageReceived use this to keep work still in progress out of the
// log.
bool isPending(const Error& err) {
  const auto* system = w32::AsSystemError(err);
  return system != nullptr && system->Code() == kPendingCode;
}

// The void operations have no result to return, so a refusal ends here as one line, such as
// "[WebView2] Navigate failed: " and the error's text.
void logFailure(std::string_view operation, const Error& err) {
  stdLog(fmt::format("[WebView2] {} failed: {}", operation, err.Text()));
}

Error errNotInitialized() {
  return Error("webview2 is not initialized");
}

}  // namespace

// ---- Page operations ----

void Chromium::Navigate(std::string_view url) {
  // An empty webview_ covers the time before initializeController and after Close; shuttingDown_
  // covers a teardown in which the pointer is still set. Both cases are dropped without a log
  // line, as in the other void operations below.
  if (!webview_ || shuttingDown_) return;
  if (auto ok = webview_->Navigate(url); !ok) logFailure("Navigate", ok.error());
}

void Chromium::NavigateToString(std::string_view html) {
  if (!webview_ || shuttingDown_) return;
  if (auto ok = webview_->NavigateToString(html); !ok) logFailure("NavigateToString", ok.error());
}

// The registered script runs in documents created after this call, not in the one already loaded.
// No completion is passed, so only a refusal to register is logged, and a later failure goes
// unreported.
void Chromium::Init(std::string_view script) {
  if (!webview_ || shuttingDown_) return;
  if (auto ok = webview_->AddScriptToExecuteOnDocumentCreated(script, nullptr); !ok) {
    logFailure("Init script registration", ok.error());
  }
}

// The outcome reaches done on each path: inside this call when the webview is unavailable or the
// registration is refused, otherwise later from the completion. The caller must therefore hold no
// state that breaks when done runs before this returns, and done must not be empty, since it is
// called unchecked.
void Chromium::KoravelInit(std::string_view script,
                           std::function<void(std::optional<Error>)> done) {
  if (!webview_ || shuttingDown_) {
    done(Error("webview unavailable"));
    return;
  }
  // The runtime's reference alone keeps the completion: it runs once, after this returns.
  auto completion = newICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler(
      [done](HRESULT code, LPCWSTR) {
        // Only S_OK itself counts as success; another success code, such as S_FALSE (1), is passed
        // on as an error as well.
        if (code != S_OK) {
          done(w32::NewSystemError(static_cast<std::uint32_t>(code)));
        } else {
          done(std::nullopt);
        }
      });
  // A refusal is reported here because the runtime has not accepted the completion; returning
  // before Detach lets the local reference clean up.
  if (auto ok = webview_->AddScriptToExecuteOnDocumentCreated(script, completion.Ref()); !ok) {
    done(ok.error());
    return;
  }
  completion.Detach();
}

void Chromium::Eval(std::string_view script) {
  if (!webview_ || shuttingDown_) return;
  // With a null handler the script's result is discarded. A pending code means the runtime has
  // taken the script, so it is not logged as a failure.
  if (auto ok = webview_->ExecuteScript(script, nullptr); !ok && !isPending(ok.error())) {
    logFailure("Eval", ok.error());
  }
}

// Without a controller, or during shutdown, this does nothing and still reports success, so a good
// result does not prove that the view is visible. Hide works the same way.
Result<> Chromium::Show() {
  if (!controller_ || shuttingDown_) return {};
  return controller_->PutIsVisible(true);
}

Result<> Chromium::Hide() {
  if (!controller_ || shuttingDown_) return {};
  return controller_->PutIsVisible(false);
}

void Chromium::Focus() {
  if (!IsReady()) return;
  if (auto ok = controller_->MoveFocus(com::COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); !ok) {
    logFailure("Focus", ok.error());
  }
}

// Focus passes the programmatic reason; this one lets the caller name the reason, for instance to
// enter the page from its first or last element when tabbing.
void Chromium::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  if (!IsReady()) return;
  if (auto ok = controller_->MoveFocus(reason); !ok) logFailure("MoveFocus", ok.error());
}

void Chromium::PutZoomFactor(double factor) {
  if (!controller_ || shuttingDown_) return;
  if (auto ok = controller_->PutZoomFactor(factor); !ok) logFailure("PutZoomFactor", ok.error());
}

void Chromium::OpenDevToolsWindow() {
  if (!webview_ || shuttingDown_) return;
  if (auto ok = webview_->OpenDevToolsWindow(); !ok) logFailure("OpenDevToolsWindow", ok.error());
}

void Chromium::SetBackgroundColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                   std::uint8_t alpha) {
  // The shutdown check is made only here; a direct call of SetBackgroundColourWithError is stopped
  // by a missing controller alone.
  if (shuttingDown_) return;
  if (auto ok = SetBackgroundColourWithError(red, green, blue, alpha); !ok) {
    logFailure("SetBackgroundColour", ok.error());
  }
}

// The capability is found by asking the controller for the newer interface, and a null answer
// becomes the unsupported-capability error.
Result<> Chromium::SetBackgroundColourWithError(std::uint8_t red, std::uint8_t green,
                                                std::uint8_t blue, std::uint8_t alpha) {
  if (!controller_) return std::unexpected(Error("webview2 controller is not initialized"));
  const auto controller2 = controller_->GetICoreWebView2Controller2();
  if (!controller2) return std::unexpected(unsupportedCapabilityError());
  // Alpha goes first, unlike in this method's own parameters, and since all four are bytes a
  // swapped order would still compile. backgroundAlpha leaves 0 as 0 and turns any other value
  // into 255, so 128 gives an opaque colour.
  return controller2->PutDefaultBackgroundColor(backgroundAlpha(alpha), red, green, blue);
}

void Chromium::AddWebResourceRequestedFilter(std::string_view filter,
                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (auto ok = AddWebResourceRequestedFilterWithError(filter, context); !ok) {
    logFailure("AddWebResourceRequestedFilter", ok.error());
  }
}

// The runtime raises WebResourceRequested only for requests that match a registered filter, so
// without a successful call here the owner's callback for them stays silent.
Result<> Chromium::AddWebResourceRequestedFilterWithError(
    std::string_view filter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (!webview_) return std::unexpected(errNotInitialized());
  return webview_->AddWebResourceRequestedFilter(filter, context);
}

// The runtime places its own popups by the parent window's position on the screen, so it has to be
// told when the host window moves. With no controller there is nothing to tell, and that counts as
// success.
Result<> Chromium::NotifyParentWindowPositionChanged() {
  if (!controller_) return {};
  return controller_->NotifyParentWindowPositionChanged();
}

// The arguments are the four edges of the rectangle, not a position with a width and height.
void Chromium::SetSize(std::int32_t left, std::int32_t top, std::int32_t right,
                       std::int32_t bottom) {
  if (!controller_) return;
  if (auto ok = controller_->PutBounds(left, top, right, bottom); !ok) {
    logFailure("SetSize", ok.error());
  }
}

// Both a missing controller and a failed read give nullopt; only the failed read leaves a line in
// the log.
std::optional<Rect> Chromium::Bounds() {
  if (!controller_) return std::nullopt;
  auto bounds = controller_->GetBounds();
  if (!bounds) {
    logFailure("Bounds", bounds.error());
    return std::nullopt;
  }
  return *bounds;
}

// ---- Geometry ----

void Chromium::SetPadding(Rect padding) {
  // An unchanged padding returns early, which spares the runtime a needless change of bounds.
  if (padding.Left == padding_.Left && padding.Top == padding_.Top &&
      padding.Right == padding_.Right && padding.Bottom == padding_.Bottom) {
    return;
  }
  padding_ = padding;
  Resize();
}

// Fits the view to the current client area of the host window less the padding. A failed read of
// that area leaves the old bounds in place.
void Chromium::Resize() {
  if (hwnd_ == nullptr) return;
  auto client = w32::GetClientRect(hwnd_);
  if (!client) {
    stdLog(fmt::format("[WebView2] Resize failed to get client rect: {}", client.error().Text()));
    return;
  }
  // A local rectangle is needed because ResizeWithBounds writes its result into the argument.
  Rect bounds{client->Left, client->Top, client->Right, client->Bottom};
  ResizeWithBounds(bounds);
}

// The caller's rectangle is changed in place and holds the padded bounds on return, so passing the
// same one twice would pad it twice. For example, 0, 0, 800, 600 with a padding of 10, 20, 10, 0
// becomes 10, 20, 790, 600.
void Chromium::ResizeWithBounds(Rect& bounds) {
  if (hwnd_ == nullptr) return;
  bounds.Left += padding_.Left;
  bounds.Top += padding_.Top;
  bounds.Right -= padding_.Right;
  bounds.Bottom -= padding_.Bottom;
  SetSize(bounds.Left, bounds.Top, bounds.Right, bounds.Bottom);
}

// ---- Permissions ----

void Chromium::SetPermission(CoreWebView2PermissionKind kind, CoreWebView2PermissionState state) {
  // A later state for the same kind replaces the earlier one. The runtime is not called:
  // PermissionRequested reads the map when a request arrives, so a change affects the requests
  // that follow.
  permissions_[kind] = state;
}

// Takes precedence over the states set per kind, whatever the order of the calls, because
// permissionAnswer looks at the global one first.
void Chromium::SetGlobalPermission(CoreWebView2PermissionState state) {
  globalPermission_ = state;
}

// ---- Settings and capabilities ----

Result<w32::ComPtr<ICoreWebViewSettings>> Chromium::GetSettings() {
  if (!webview_) return std::unexpected(errNotInitialized());
  return webview_->GetSettings();
}

bool Chromium::HasCapability(std::string_view capability) const {
  // The qualified name is required: inside the class, the plain name finds this one-argument
  // member and hides the free function.
  return edge::HasCapability(webview2RuntimeVersion_, capability);
}

// The gate first, so that a runtime too old for the version is not asked for its settings.
template <class Version>
Result<w32::ComPtr<Version>> Chromium::settingsVersion(
    std::string_view minimum, w32::ComPtr<Version> (ICoreWebViewSettings::*query)()) {
  if (!HasCapability(minimum)) return std::unexpected(unsupportedCapabilityError());
  auto settings = GetSettings();
  if (!settings) return std::unexpected(settings.error());
  return behindGate(*settings, webview2RuntimeVersion_, minimum, query);
}

// The setting lives on a later version of the settings interface, so settingsVersion has to yield
// that version before the read. A runtime that is too old gives an error that
// isUnsupportedCapability recognises, which lets a caller tell it from a real failure.
Result<bool> Chromium::GetIsSwipeNavigationEnabled() {
  auto settings6 =
      settingsVersion(kSwipeNavigationCapability, &ICoreWebViewSettings::GetICoreWebView2Settings6);
  if (!settings6) return std::unexpected(settings6.error());
  return (*settings6)->GetIsSwipeNavigationEnabled();
}

Result<> Chromium::PutIsSwipeNavigationEnabled(bool enabled) {
  auto settings6 =
      settingsVersion(kSwipeNavigationCapability, &ICoreWebViewSettings::GetICoreWebView2Settings6);
  if (!settings6) return std::unexpected(settings6.error());
  return (*settings6)->PutIsSwipeNavigationEnabled(enabled);
}

// General autofill and password autosave share one capability and one settings version, so the two
// are supported or refused together.
Result<> Chromium::PutIsGeneralAutofillEnabled(bool enabled) {
  auto settings4 =
      settingsVersion(kAutofillCapability, &ICoreWebViewSettings::GetICoreWebView2Settings4);
  if (!settings4) return std::unexpected(settings4.error());
  return (*settings4)->PutIsGeneralAutofillEnabled(enabled);
}

Result<> Chromium::PutIsPasswordAutosaveEnabled(bool enabled) {
  auto settings4 =
      settingsVersion(kAutofillCapability, &ICoreWebViewSettings::GetICoreWebView2Settings4);
  if (!settings4) return std::unexpected(settings4.error());
  return (*settings4)->PutIsPasswordAutosaveEnabled(enabled);
}

// initializeController calls this during embedding, once webview_ is set, and tolerates the
// unsupported-capability error but no other.
Result<> Chromium::PutIsNonClientRegionSupportEnabled(bool enabled) {
  auto settings9 =
      settingsVersion(kNonClientRegionCapability, &ICoreWebViewSettings::GetICoreWebView2Settings9);
  if (!settings9) return std::unexpected(settings9.error());
  return (*settings9)->PutIsNonClientRegionSupportEnabled(enabled);
}

// External drop belongs to the controller and not to the settings, so the gate is applied to
// controller_ directly instead of through settingsVersion.
Result<> Chromium::AllowExternalDrag(bool allowed) {
  auto controller4 = behindGate(controller_, webview2RuntimeVersion_, kExternalDropCapability,
                                &ICoreWebView2Controller::GetICoreWebView2Controller4);
  if (!controller4) return std::unexpected(controller4.error());
  return (*controller4)->PutAllowExternalDrop(allowed);
}

Result<bool> Chromium::GetAllowExternalDrag() {
  auto controller4 = behindGate(controller_, webview2RuntimeVersion_, kExternalDropCapability,
                                &ICoreWebView2Controller::GetICoreWebView2Controller4);
  if (!controller4) return std::unexpected(controller4.error());
  return (*controller4)->GetAllowExternalDrop();
}

// ---- Composition input ----

bool Chromium::CompositionControllerReady() const {
  return static_cast<bool>(compositionController_);
}

// Both conditions are needed: the interface must have been obtained when the composition
// controller arrived, and the runtime's version must reach the capability.
bool Chromium::NonClientRegionHitTestReady() const {
  return compositionController4_ && HasCapability(kNonClientRegionCapability);
}

Result<std::optional<COREWEBVIEW2_NON_CLIENT_REGION_KIND>> Chromium::GetNonClientRegionAtPoint(
    std::int32_t x, std::int32_t y) {
  // Not being ready is an empty success rather than an error, so a caller can tell "no hit test
  // here" from a query that failed.
  if (!NonClientRegionHitTestReady()) return std::nullopt;
  auto kind = compositionController4_->GetNonClientRegionAtPoint(POINT{x, y});
  if (!kind) return std::unexpected(kind.error());
  return *kind;
}

// A composition controller has no window of its own to receive input, so the host must forward the
// mouse. Under the windowed controller compositionController_ is empty and this returns an error
// instead of ignoring the call.
Result<> Chromium::SendMouseInput(COREWEBVIEW2_MOUSE_EVENT_KIND kind,
                                  COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS virtualKeys,
                                  std::uint32_t mouseData, POINT point) {
  if (!compositionController_) {
    return std::unexpected(Error("webview2 composition controller is not initialized"));
  }
  return compositionController_->SendMouseInput(kind, virtualKeys, mouseData, point);
}

// ---- Cookies ----

Result<w32::ComPtr<ICoreWebView2CookieManager>> Chromium::GetCookieManager() {
  if (!webview_) return std::unexpected(Error("webview not initialized"));
  // The version is checked before the query because the error text below quotes it.
  if (webview2RuntimeVersion_.empty()) {
    return std::unexpected(Error("WebView2 runtime version not available"));
  }
  auto webview2 = webview_->QueryInterface2();
  if (!webview2) {
    // The new text names the version needed and the one present, while the original error is
    // handed on with it.
    return std::unexpected(errs::WithText(
        fmt::format("failed to get ICoreWebView2_2: {}\nThis functionality requires WebView2 "
                    "Runtime version 89.0.721.0 or later. Current version: {}",
                    webview2.error().Text(), webview2RuntimeVersion_),
        webview2.error()));
  }
  auto manager = (*webview2)->GetCookieManager();
  if (!manager)
    return std::unexpected(errs::Wrapf(manager.error(), "failed to get cookie manager"));
  return std::move(*manager);
}

// ---- Events ----

HRESULT Chromium::MessageReceived(ICoreWebView2* sender,
                                  ICoreWebView2WebMessageReceivedEventArgs* args) {
  // This read fails when the page posted something other than a string. Such a message reaches no
  // callback and is not echoed, but S_OK is still returned to the runtime.
  auto message = args->TryGetWebMessageAsString();
  if (!message) {
    stdLog(fmt::format("[WebView2] dropping malformed web message: {}", message.error().Text()));
    return S_OK;
  }
  // A copy: a callback may shut the record down, which clears the fields.
  const MessageFunc plain = MessageCallback;
  w32::ComPtr<ICoreWebView2ObjectCollectionView> objects;
  if (!HasCapability(kAdditionalObjectsCapability)) {
    if (plain) plain(*message, sender, args);
  } else {
    const MessageFunc withObjects = MessageWithAdditionalObjectsCallback;
    // A failed read of the objects must not lose the message: objects stays empty, and the plain
    // callback gets the text.
    if (auto read = args->GetAdditionalObjects(); !read) {
      stdLog(fmt::format(
          "[WebView2] failed to read additional objects, delivering message without them: {}",
          read.error().Text()));
    } else {
      objects = std::move(*read);
    }
    // At most one callback runs. The collection only decides which: with objects and withObjects
    // set, that one is called; with either missing, plain is. The callback receives args and not
    // the collection, so it reads the objects from there itself.
    if (objects && withObjects) {
      withObjects(*message, sender, args);
    } else if (plain) {
      plain(*message, sender, args);
    }
  }
  if (sender != nullptr) {
    // The text is posted back to the page after the callback has returned, even when no callback
    // is set. A pending code counts as delivered.
    if (auto posted = sender->PostWebMessageAsString(*message);
        !posted && !isPending(posted.error())) {
      logFailure("PostWebMessageAsString", posted.error());
    }
  }
  return S_OK;
}

HRESULT Chromium::PermissionRequested(ICoreWebView2*,
                                      iCoreWebView2PermissionRequestedEventArgs* args) {
  // An unreadable kind does not end the request: permissionAnswer then gets nullopt, which yields
  // the global state if one is set and a denial otherwise.
  auto kind = args->GetPermissionKind();
  if (!kind) {
    stdLog(fmt::format("[WebView2] PermissionRequested failed to get permission kind: {}",
                       kind.error().Text()));
  }
  const CoreWebView2PermissionState state =
      permissionAnswer(globalPermission_, permissions_,
                       kind ? std::optional<CoreWebView2PermissionKind>(*kind) : std::nullopt);
  if (auto ok = args->PutState(state); !ok) {
    stdLog(
        fmt::format("[WebView2] PermissionRequested failed to set state: {}", ok.error().Text()));
  }
  return S_OK;
}

HRESULT Chromium::WebResourceRequested(ICoreWebView2*,
                                       ICoreWebView2WebResourceRequestedEventArgs* args) {
  auto request = args->GetRequest();
  // Two failures meet here: a call that failed, and one that succeeded but left the pointer null.
  // Only the first has an error to read, so the second gets its own text.
  if (!request || !*request) {
    const Error err = request ? Error("no error, but the request out pointer was not set (#1103)")
                              : request.error();
    stdLog(fmt::format("[WebView2] WebResourceRequested failed to get request: {}", err.Text()));
    return S_OK;
  }
  if (const WebResourceRequestedFunc callback = WebResourceRequestedCallback) {
    // The request is owned by the local result and is lent to the callback; a callback that wants
    // it after returning must take its own reference.
    callback(request->get(), args);
  }
  return S_OK;
}

HRESULT Chromium::NavigationStarting(ICoreWebView2* sender, IUnknown*) {
  if (shuttingDown_) return S_OK;
  // The callback is called through a copy, so it may call ShuttingDown, which clears the field,
  // without destroying the function that is running.
  if (const NavigationStartingFunc callback = NavigationStartingCallback) callback(sender);
  return S_OK;
}

HRESULT Chromium::NavigationCompleted(ICoreWebView2* sender,
                                      ICoreWebView2NavigationCompletedEventArgs* args) {
  if (shuttingDown_) return S_OK;
  if (const NavigationCompletedFunc callback = NavigationCompletedCallback) {
    callback(sender, args);
  }
  return S_OK;
}

HRESULT Chromium::ProcessFailed(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
  if (shuttingDown_) return S_OK;
  if (const ProcessFailedFunc callback = ProcessFailedCallback) callback(sender, args);
  return S_OK;
}

HRESULT Chromium::ContainsFullScreenElementChanged(
    ICoreWebView2* sender, ICoreWebView2ContainsFullScreenElementChangedEventArgs* args) {
  // There is no shutdown check here; ShuttingDown empties the field, and an empty callback ends
  // the event.
  if (const ContainsFullScreenElementChangedFunc callback =
          ContainsFullScreenElementChangedCallback) {
    callback(sender, args);
  }
  return S_OK;
}

HRESULT Chromium::AcceleratorKeyPressed(ICoreWebView2Controller*,
                                        ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  const AcceleratorKeyFunc callback = AcceleratorKeyCallback;
  if (!callback) return S_OK;
  // A read that fails counts as 0: an unreadable kind is handled as a key-down.
  const COREWEBVIEW2_KEY_EVENT_KIND kind = args->GetKeyEventKind().value_or(0);
  Result<> put;
  // Only key-downs, plain or with the system key, reach the callback; other kinds are explicitly
  // put as unhandled.
  if (kind == com::COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
      kind == com::COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) {
    const UINT virtualKey = args->GetVirtualKey().value_or(0);
    // A status that cannot be read becomes all zeros, so WasKeyDown is false and the key is
    // treated as a first press.
    const auto status = args->GetPhysicalKeyStatus().value_or(COREWEBVIEW2_PHYSICAL_KEY_STATUS{});
    // An auto-repeat reaches the page unmarked.
    if (status.WasKeyDown) return S_OK;
    // The callback's answer is the handled flag: true keeps the key from further processing by the
    // browser, false lets it through.
    put = args->PutHandled(callback(virtualKey));
  } else {
    put = args->PutHandled(false);
  }
  if (!put) {
    stdLog(fmt::format("[WebView2] AcceleratorKeyPressed failed to set handled: {}",
                       put.error().Text()));
  }
  return S_OK;
}

HRESULT Chromium::MoveFocusRequested(ICoreWebView2Controller*,
                                     ICoreWebView2MoveFocusRequestedEventArgs* args) {
  // Stays false when there is no callback, during shutdown, or when the reason cannot be read, so
  // the runtime goes on with its own focus move.
  bool handled = false;
  if (const MoveFocusRequestedFunc callback = MoveFocusRequestedCallback;
      !shuttingDown_ && callback) {
    if (auto reason = args->GetReason()) handled = callback(*reason);
  }
  if (auto ok = args->PutHandled(handled); !ok) {
    stdLog(fmt::format("[WebView2] MoveFocusRequested PutHandled failed: {}", ok.error().Text()));
  }
  return S_OK;
}

HRESULT Chromium::CursorChanged(ICoreWebView2CompositionController* sender, IUnknown*) {
  const CursorChangedFunc callback = CursorChangedCallback;
  if (!callback) return S_OK;
  auto cursor = sender->GetCursor();
  if (!cursor) {
    stdLog(fmt::format("[WebView2] CursorChanged failed to get cursor: {}", cursor.error().Text()));
  }
  // The id is read even after the cursor has failed, so that both failures are logged; the
  // callback below runs only when both values are there.
  auto id = sender->GetSystemCursorId();
  if (!id) {
    stdLog(fmt::format("[WebView2] CursorChanged failed to get system cursor id: {}",
                       id.error().Text()));
  }
  if (cursor && id) callback(*cursor, *id);
  return S_OK;
}

}  // namespace fenro::internal::webview2::edge
