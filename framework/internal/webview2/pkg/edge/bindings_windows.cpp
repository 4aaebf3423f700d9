/*
 * Turns COM calls on WebView2, DirectComposition and memory-stream objects into C++ methods that
 * take narrow strings and report failure through Result. Each wrapper is used as the COM object
 * itself: `this` goes to the vtable slot as the interface pointer, so slot order and signatures
 * must match the real interfaces. Objects are reached in a chain: the environment starts creation
 * of a controller, the controller gives the webview, and the webview gives settings, cookies and
 * newer interface versions. Interface pointers handed out by the runtime are wrapped in ComPtr
 * before they reach the caller.
 */
#include <cstdio>
#include <limits>

#include "framework/internal/webview2/pkg/edge/bindings.hpp"
#include "framework/internal/webview2/pkg/edge/stdlog.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::internal::webview2::edge {

namespace {

// Conversion can fail, so callers here test the result and return its error before they touch the
// COM object. They also keep the converted string in a named local, because the pointer that
// wide() passes on has to stay valid until the vtable call returns.
Result<std::u16string> text(std::string_view value) {
  return w32::StrictStringToUTF16(value);
}

}  // namespace

// ---- Stream ----

Result<IStream::ReadResult> IStream::Read(std::span<std::uint8_t> buffer) {
  // An empty buffer returns zero bytes and no end flag without asking the stream, so a caller that
  // loops until the end flag must never pass one.
  if (buffer.empty()) return ReadResult{};
  // COM takes a 32-bit length, so larger buffers are clamped rather than truncated: 5368709120
  // bytes becomes 4294967295, where a plain cast would give 1073741824. A read can therefore fill
  // less than the buffer, and callers must go by the returned count.
  const auto length =
      static_cast<ULONG>(std::min<std::size_t>(buffer.size(), std::numeric_limits<ULONG>::max()));
  ULONG count = 0;
  const HRESULT hr = vtbl->Read(this, buffer.data(), length, &count);
  // Both S_OK and S_FALSE are success codes, so a FAILED-style test could not tell them apart. Any
  // other code, even a non-negative one, falls through to the error return.
  if (hr == S_OK) return ReadResult{count, false};
  // The count still matters at the end of the stream: S_FALSE with count 100 on a 4096-byte
  // request returns {100, true}, and those 100 bytes must be consumed before the caller stops.
  if (hr == S_FALSE) return ReadResult{count, true};
  return std::unexpected(w32::NewSystemError(static_cast<std::uint32_t>(hr)));
}

Result<w32::ComPtr<IStream>> SHCreateMemStream(std::span<const std::uint8_t> bytes) {
  // Clears any error left on this thread by earlier code, so that the value read after a null
  // return cannot be a stale one.
  SetLastError(0);
  auto* stream = static_cast<::IStream*>(
      w32::procSHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
  if (stream == nullptr) return std::unexpected(w32::NewSystemError(GetLastError()));
  // The cast goes between two separate declarations of the same COM interface and relies on their
  // vtables having the same layout. The new stream arrives with one reference, which the ComPtr
  // takes over.
  return adopt<IStream>(reinterpret_cast<com::IStream*>(stream));
}

// ---- Webview ----

Result<w32::ComPtr<ICoreWebViewSettings>> ICoreWebView2::GetSettings() {
  return getInterface<ICoreWebViewSettings>(this, vtbl->GetSettings);
}
// The text comes back as an owned std::string, so the result stays usable after the webview
// changes page or is released.
Result<std::string> ICoreWebView2::GetSource() {
  return getText(this, vtbl->GetSource);
}
// Success means only that the navigation was accepted. Its outcome arrives later through the
// handler registered with AddNavigationCompleted.
Result<> ICoreWebView2::Navigate(std::string_view url) {
  return putText(this, vtbl->Navigate, url);
}
Result<> ICoreWebView2::NavigateToString(std::string_view html) {
  return putText(this, vtbl->NavigateToString, html);
}
// The runtime writes the registration into token, which is the only means of removing the handler
// later, so callers that need removal must keep it. The other event registrations that take a
// token pointer follow the same pattern.
Result<> ICoreWebView2::AddNavigationStarting(
    com::ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) {
  return call(vtbl->AddNavigationStarting(this, handler, token));
}
Result<> ICoreWebView2::AddNavigationCompleted(
    com::ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) {
  return call(vtbl->AddNavigationCompleted(this, handler, token));
}
Result<> ICoreWebView2::AddPermissionRequested(
    com::ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token) {
  return call(vtbl->AddPermissionRequested(this, handler, token));
}
Result<> ICoreWebView2::AddProcessFailed(com::ICoreWebView2ProcessFailedEventHandler* handler,
                                         EventRegistrationToken* token) {
  return call(vtbl->AddProcessFailed(this, handler, token));
}
Result<> ICoreWebView2::AddWebMessageReceived(
    com::ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) {
  return call(vtbl->AddWebMessageReceived(this, handler, token));
}
Result<> ICoreWebView2::AddContainsFullScreenElementChanged(
    com::ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
    EventRegistrationToken* token) {
  return call(vtbl->AddContainsFullScreenElementChanged(this, handler, token));
}
Result<> ICoreWebView2::AddWebResourceRequested(
    com::ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) {
  return call(vtbl->AddWebResourceRequested(this, handler, token));
}
// No script identifier is returned here; the runtime delivers it to the completion handler. An
// error from this method means that the text could not be converted or the call itself was
// refused.
Result<> ICoreWebView2::AddScriptToExecuteOnDocumentCreated(
    std::string_view script,
    com::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  auto units = text(script);
  if (!units) return std::unexpected(units.error());
  return call(vtbl->AddScriptToExecuteOnDocumentCreated(this, wide(*units), handler));
}
// Runs asynchronously: the script's value goes to the handler, not to the returned Result. A
// success here therefore says nothing about whether the script threw an exception.
Result<> ICoreWebView2::ExecuteScript(std::string_view script,
                                      com::ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  auto units = text(script);
  if (!units) return std::unexpected(units.error());
  return call(vtbl->ExecuteScript(this, wide(*units), handler));
}
Result<> ICoreWebView2::PostWebMessageAsString(std::string_view message) {
  return putText(this, vtbl->PostWebMessageAsString, message);
}
Result<> ICoreWebView2::OpenDevToolsWindow() {
  return call(vtbl->OpenDevToolsWindow(this));
}
// The Result wraps a bool, so testing the Result itself only asks whether the call worked. A
// successful answer of false still tests as true until it is dereferenced; the same holds for the
// other bool getters.
Result<bool> ICoreWebView2::GetContainsFullScreenElement() {
  return getBool(this, vtbl->GetContainsFullScreenElement);
}
// Works together with AddWebResourceRequested: the runtime raises that event only for requests
// matching a registered filter, so a handler without a filter stays silent.
Result<> ICoreWebView2::AddWebResourceRequestedFilter(std::string_view uri,
                                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  auto units = text(uri);
  if (!units) return std::unexpected(units.error());
  return call(vtbl->AddWebResourceRequestedFilter(this, wide(*units), context));
}
// Asks the same object for a later interface version and reports a refusal as an error.
// GetICoreWebView2_3 does the same job with a bare pointer as its result, so the two need
// different checks at the call site.
Result<w32::ComPtr<ICoreWebView2_2>> ICoreWebView2::QueryInterface2() {
  void* out = nullptr;
  if (auto ok = call(vtbl->QueryInterface(this, &com::IID_ICoreWebView2_2, &out)); !ok) {
    return std::unexpected(ok.error());
  }
  return adopt<ICoreWebView2_2>(static_cast<com::ICoreWebView2_2*>(out));
}
// The return type has no place for an error code, so callers must test the pointer before use. An
// older runtime that lacks the interface is an ordinary case here, not an exceptional one.
w32::ComPtr<ICoreWebView2_3> ICoreWebView2::GetICoreWebView2_3() {
  return queryInterface<ICoreWebView2_3>(this, kICoreWebView2_3IID);
}
Result<w32::ComPtr<ICoreWebView2_11>> ICoreWebView2::QueryInterface11() {
  void* out = nullptr;
  if (auto ok = call(vtbl->QueryInterface(this, &com::IID_ICoreWebView2_11, &out)); !ok) {
    return std::unexpected(ok.error());
  }
  // Guards against a success code that comes with no pointer, so the caller of this method never
  // has to test a successful result for null.
  if (out == nullptr) return std::unexpected(errUnknownResult());
  return adopt<ICoreWebView2_11>(static_cast<com::ICoreWebView2_11*>(out));
}
// Both strings are converted before the call, so a bad method name or bad parameters are reported
// directly and the handler is never involved. The protocol's reply goes to the handler. The
// HRESULT passes through checkNegativeHRESULT, unlike the methods that use call, and that choice
// should be kept when editing.
Result<> ICoreWebView2::CallDevToolsProtocolMethod(
    std::string_view method, std::string_view parametersAsJson,
    com::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) {
  auto name = text(method);
  if (!name) return std::unexpected(name.error());
  auto parameters = text(parametersAsJson);
  if (!parameters) return std::unexpected(parameters.error());
  return checkNegativeHRESULT(
      vtbl->CallDevToolsProtocolMethod(this, wide(*name), wide(*parameters), handler));
}
// First step of listening to a protocol event: the receiver returned here is bound to one event
// name, and a handler is then attached with AddDevToolsProtocolEventReceived. Another event name
// needs another receiver.
Result<w32::ComPtr<ICoreWebView2DevToolsProtocolEventReceiver>>
ICoreWebView2::GetDevToolsProtocolEventReceiver(std::string_view eventName) {
  auto name = text(eventName);
  if (!name) return std::unexpected(name.error());
  com::ICoreWebView2DevToolsProtocolEventReceiver* out = nullptr;
  if (auto ok =
          checkNegativeHRESULT(vtbl->GetDevToolsProtocolEventReceiver(this, wide(*name), &out));
      !ok) {
    return std::unexpected(ok.error());
  }
  if (out == nullptr) return std::unexpected(errUnknownResult());
  return adopt<ICoreWebView2DevToolsProtocolEventReceiver>(out);
}

// Same flow as CallDevToolsProtocolMethod, with a session identifier placed in front. The argument
// order is session, method, parameters; all three are strings, so a swap would still compile.
Result<> ICoreWebView2_11::CallDevToolsProtocolMethodForSession(
    std::string_view sessionId, std::string_view method, std::string_view parametersAsJson,
    com::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) {
  auto session = text(sessionId);
  if (!session) return std::unexpected(session.error());
  auto name = text(method);
  if (!name) return std::unexpected(name.error());
  auto parameters = text(parametersAsJson);
  if (!parameters) return std::unexpected(parameters.error());
  return checkNegativeHRESULT(vtbl->CallDevToolsProtocolMethodForSession(
      this, wide(*session), wide(*name), wide(*parameters), handler));
}

Result<> ICoreWebView2DevToolsProtocolEventReceiver::AddDevToolsProtocolEventReceived(
    com::ICoreWebView2DevToolsProtocolEventReceivedEventHandler* handler,
    EventRegistrationToken* token) {
  return checkNegativeHRESULT(vtbl->AddDevToolsProtocolEventReceived(this, handler, token));
}
// Takes the token by value, while registration fills one in through a pointer. It has to be the
// token obtained when the handler was added to this receiver.
Result<> ICoreWebView2DevToolsProtocolEventReceiver::RemoveDevToolsProtocolEventReceived(
    EventRegistrationToken token) {
  return checkNegativeHRESULT(vtbl->RemoveDevToolsProtocolEventReceived(this, token));
}

// The newer interface belongs to the same event-arguments object. Both a refused query and a
// success without a pointer come back as errors, so a successful result is never null.
Result<w32::ComPtr<ICoreWebView2DevToolsProtocolEventReceivedEventArgs2>>
ICoreWebView2DevToolsProtocolEventReceivedEventArgs::QueryInterface2() {
  void* out = nullptr;
  if (auto ok = call(vtbl->QueryInterface(
          this, &com::IID_ICoreWebView2DevToolsProtocolEventReceivedEventArgs2, &out));
      !ok) {
    return std::unexpected(ok.error());
  }
  if (out == nullptr) return std::unexpected(errUnknownResult());
  return adopt<ICoreWebView2DevToolsProtocolEventReceivedEventArgs2>(
      static_cast<com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs2*>(out));
}

Result<w32::ComPtr<ICoreWebView2CookieManager>> ICoreWebView2_2::GetCookieManager() {
  return getInterface<ICoreWebView2CookieManager>(this, vtbl->GetCookieManager);
}

// Host and folder are both converted before the runtime is called, so a folder path that fails
// conversion cannot leave a half-made mapping behind.
Result<> ICoreWebView2_3::SetVirtualHostNameToFolderMapping(
    std::string_view hostName, std::string_view folderPath,
    COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind) {
  auto host = text(hostName);
  if (!host) return std::unexpected(host.error());
  auto folder = text(folderPath);
  if (!folder) return std::unexpected(folder.error());
  return call(
      vtbl->SetVirtualHostNameToFolderMapping(this, wide(*host), wide(*folder), accessKind));
}

// ---- Environment ----

Result<> ICoreWebView2Environment::CreateCoreWebView2Controller(
    HWND parent, com::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  return call(vtbl->CreateCoreWebView2Controller(this, parent, handler));
}

Result<w32::ComPtr<ICoreWebView2WebResourceResponse>>
ICoreWebView2Environment::CreateWebResourceResponse(std::span<const std::uint8_t> content,
                                                    int statusCode, std::string_view reasonPhrase,
                                                    std::string_view headers) {
  // The binding's own stream, released once the call has returned; the runtime keeps its own.
  w32::ComPtr<IStream> body;
  // With no content, body stays null and the response is created without a stream.
  // SHCreateMemStream is skipped entirely in that case.
  if (!content.empty()) {
    auto stream = SHCreateMemStream(content);
    if (!stream) return std::unexpected(stream.error());
    body = std::move(*stream);
  }
  auto reason = text(reasonPhrase);
  if (!reason) return std::unexpected(reason.error());
  auto headerText = text(headers);
  if (!headerText) return std::unexpected(headerText.error());
  com::ICoreWebView2WebResourceResponse* response = nullptr;
  // The converted reason and header strings, as well as body, are locals of this function, which
  // keeps them alive for the whole call.
  if (auto ok = call(vtbl->CreateWebResourceResponse(this, body.get(), statusCode, wide(*reason),
                                                     wide(*headerText), &response));
      !ok) {
    return std::unexpected(ok.error());
  }
  // A success code without an object is turned into an error, because callers go straight on to
  // set headers or content on the response.
  if (response == nullptr) return std::unexpected(errUnknownResult());
  return adopt<ICoreWebView2WebResourceResponse>(response);
}

// Gate to composition hosting: CreateCoreWebView2CompositionController exists only on the
// interface returned here, so a null pointer means that this kind of hosting is unavailable.
w32::ComPtr<ICoreWebView2Environment3> ICoreWebView2Environment::GetICoreWebView2Environment3() {
  return queryInterface<ICoreWebView2Environment3>(this, kICoreWebView2Environment3IID);
}

Result<> ICoreWebView2Environment3::CreateCoreWebView2CompositionController(
    HWND parent,
    com::ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) {
  return call(vtbl->CreateCoreWebView2CompositionController(this, parent, handler));
}

// ---- Controller ----

Result<w32::ComPtr<ICoreWebView2>> ICoreWebView2Controller::GetCoreWebView2() {
  return getInterface<ICoreWebView2>(this, vtbl->GetCoreWebView2);
}
Result<Rect> ICoreWebView2Controller::GetBounds() {
  return getValue(this, vtbl->GetBounds);
}
// The values are edges, not a size. An 800 by 600 view placed at (10, 20) is passed as 10, 20,
// 810, 620.
Result<> ICoreWebView2Controller::PutBounds(std::int32_t left, std::int32_t top, std::int32_t right,
                                            std::int32_t bottom) {
  return call(vtbl->PutBounds(this, Rect{left, top, right, bottom}));
}
Result<> ICoreWebView2Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  return call(vtbl->MoveFocus(this, reason));
}
Result<> ICoreWebView2Controller::AddMoveFocusRequested(
    com::ICoreWebView2MoveFocusRequestedEventHandler* handler, EventRegistrationToken* token) {
  return call(vtbl->AddMoveFocusRequested(this, handler, token));
}
Result<> ICoreWebView2Controller::AddAcceleratorKeyPressed(
    com::ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) {
  return call(vtbl->AddAcceleratorKeyPressed(this, handler, token));
}
Result<> ICoreWebView2Controller::PutIsVisible(bool visible) {
  return putBool(this, vtbl->PutIsVisible, visible);
}
Result<> ICoreWebView2Controller::NotifyParentWindowPositionChanged() {
  return call(vtbl->NotifyParentWindowPositionChanged(this));
}
Result<> ICoreWebView2Controller::Close() {
  return call(vtbl->Close(this));
}
Result<> ICoreWebView2Controller::PutZoomFactor(double factor) {
  return call(vtbl->PutZoomFactor(this, factor));
}
Result<double> ICoreWebView2Controller::GetZoomFactor() {
  return getValue(this, vtbl->GetZoomFactor);
}
// Later controller features live on separate interfaces of the same object, so each lookup can
// fail independently. Finding one version does not replace the null check on the next.
w32::ComPtr<ICoreWebView2Controller2> ICoreWebView2Controller::GetICoreWebView2Controller2() {
  return queryInterface<ICoreWebView2Controller2>(this, kICoreWebView2Controller2IID);
}
w32::ComPtr<ICoreWebView2Controller3> ICoreWebView2Controller::GetICoreWebView2Controller3() {
  return queryInterface<ICoreWebView2Controller3>(this, kICoreWebView2Controller3IID);
}
w32::ComPtr<ICoreWebView2Controller4> ICoreWebView2Controller::GetICoreWebView2Controller4() {
  return queryInterface<ICoreWebView2Controller4>(this, kICoreWebView2Controller4IID);
}

Result<COREWEBVIEW2_COLOR> ICoreWebView2Controller2::GetDefaultBackgroundColor() {
  return getValue(this, vtbl->GetDefaultBackgroundColor);
}
// Alpha comes first, and all four arguments share one type, so a wrong order compiles silently.
// Opaque red is 255, 255, 0, 0, and fully transparent black is 0, 0, 0, 0.
Result<> ICoreWebView2Controller2::PutDefaultBackgroundColor(std::uint8_t alpha, std::uint8_t red,
                                                             std::uint8_t green,
                                                             std::uint8_t blue) {
  return call(vtbl->PutDefaultBackgroundColor(this, COREWEBVIEW2_COLOR{alpha, red, green, blue}));
}

Result<double> ICoreWebView2Controller3::GetRasterizationScale() {
  return getValue(this, vtbl->GetRasterizationScale);
}
Result<> ICoreWebView2Controller3::PutRasterizationScale(double scale) {
  return call(vtbl->PutRasterizationScale(this, scale));
}
Result<bool> ICoreWebView2Controller3::GetShouldDetectMonitorScaleChanges() {
  return getBool(this, vtbl->GetShouldDetectMonitorScaleChanges);
}
Result<> ICoreWebView2Controller3::PutShouldDetectMonitorScaleChanges(bool detect) {
  return putBool(this, vtbl->PutShouldDetectMonitorScaleChanges, detect);
}
// Returns the registration as a plain integer instead of filling in a caller's token. If the
// runtime assigns 7, the caller receives 7 and later hands 7 to RemoveRasterizationScaleChanged,
// which rebuilds the token structure around it.
Result<std::int64_t> ICoreWebView2Controller3::AddRasterizationScaleChanged(
    com::ICoreWebView2RasterizationScaleChangedEventHandler* handler) {
  EventRegistrationToken token{};
  if (auto ok = call(vtbl->AddRasterizationScaleChanged(this, handler, &token)); !ok) {
    return std::unexpected(ok.error());
  }
  return token.value;
}
Result<> ICoreWebView2Controller3::RemoveRasterizationScaleChanged(std::int64_t token) {
  return call(vtbl->RemoveRasterizationScaleChanged(this, EventRegistrationToken{token}));
}
Result<COREWEBVIEW2_BOUNDS_MODE> ICoreWebView2Controller3::GetBoundsMode() {
  return getValue(this, vtbl->GetBoundsMode);
}
Result<> ICoreWebView2Controller3::PutBoundsMode(COREWEBVIEW2_BOUNDS_MODE mode) {
  return call(vtbl->PutBoundsMode(this, mode));
}

Result<bool> ICoreWebView2Controller4::GetAllowExternalDrop() {
  return getBool(this, vtbl->GetAllowExternalDrop);
}
Result<> ICoreWebView2Controller4::PutAllowExternalDrop(bool allow) {
  return putBool(this, vtbl->PutAllowExternalDrop, allow);
}

// ---- Composition controller ----

w32::ComPtr<ICoreWebView2Controller>
ICoreWebView2CompositionController::GetICoreWebView2Controller() {
  return queryInterface<ICoreWebView2Controller>(this, kICoreWebView2ControllerIID);
}
Result<> ICoreWebView2CompositionController::PutRootVisualTarget(IUnknown* visual) {
  return checkNegativeHRESULT(vtbl->PutRootVisualTarget(this, visual));
}
// mouseData is unsigned, so a negative amount has to travel as its 32-bit pattern: -120 converts
// to 4294967176. The point is passed by value and nothing is translated here, so it must already
// be in the coordinates the runtime expects.
Result<> ICoreWebView2CompositionController::SendMouseInput(
    COREWEBVIEW2_MOUSE_EVENT_KIND kind, COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS virtualKeys,
    std::uint32_t mouseData, POINT point) {
  return checkNegativeHRESULT(vtbl->SendMouseInput(this, kind, virtualKeys, mouseData, point));
}
Result<HCURSOR> ICoreWebView2CompositionController::GetCursor() {
  // Starts as null so that a success without a value gives a null cursor rather than an
  // uninitialised handle. Such a null is passed on as a success, not turned into an error.
  HCURSOR cursor = nullptr;
  if (auto ok = checkNegativeHRESULT(vtbl->GetCursor(this, &cursor)); !ok) {
    return std::unexpected(ok.error());
  }
  return cursor;
}
Result<std::uint32_t> ICoreWebView2CompositionController::GetSystemCursorId() {
  std::uint32_t id = 0;
  if (auto ok = checkNegativeHRESULT(vtbl->GetSystemCursorId(this, &id)); !ok) {
    return std::unexpected(ok.error());
  }
  return id;
}
Result<> ICoreWebView2CompositionController::AddCursorChanged(
    com::ICoreWebView2CursorChangedEventHandler* handler, EventRegistrationToken* token) {
  return checkNegativeHRESULT(vtbl->AddCursorChanged(this, handler, token));
}
// Needed for GetNonClientRegionAtPoint, which sits on this later interface; test the pointer
// first.
w32::ComPtr<ICoreWebView2CompositionController4>
ICoreWebView2CompositionController::GetICoreWebView2CompositionController4() {
  return queryInterface<ICoreWebView2CompositionController4>(
      this, kICoreWebView2CompositionController4IID);
}

Result<COREWEBVIEW2_NON_CLIENT_REGION_KIND>
ICoreWebView2CompositionController4::GetNonClientRegionAtPoint(POINT point) {
  COREWEBVIEW2_NON_CLIENT_REGION_KIND kind = 0;
  if (auto ok = call(vtbl->GetNonClientRegionAtPoint(this, point, &kind)); !ok) {
    return std::unexpected(ok.error());
  }
  return kind;
}

// Counterpart of GetDeferral on the request event: the runtime holds the request open until this
// is called, so every path that takes a deferral must end here, including error paths.
Result<> ICoreWebView2Deferral::Complete() {
  return call(vtbl->Complete(this));
}

// ---- Settings ----

w32::ComPtr<ICoreWebView2Settings2> ICoreWebViewSettings::GetICoreWebView2Settings2() {
  return queryInterface<ICoreWebView2Settings2>(this, kICoreWebView2Settings2IID);
}
w32::ComPtr<ICoreWebView2Settings3> ICoreWebViewSettings::GetICoreWebView2Settings3() {
  return queryInterface<ICoreWebView2Settings3>(this, kICoreWebView2Settings3IID);
}
w32::ComPtr<ICoreWebView2Settings4> ICoreWebViewSettings::GetICoreWebView2Settings4() {
  return queryInterface<ICoreWebView2Settings4>(this, kICoreWebView2Settings4IID);
}
w32::ComPtr<ICoreWebView2Settings5> ICoreWebViewSettings::GetICoreWebView2Settings5() {
  return queryInterface<ICoreWebView2Settings5>(this, kICoreWebView2Settings5IID);
}
w32::ComPtr<ICoreWebView2Settings6> ICoreWebViewSettings::GetICoreWebView2Settings6() {
  return queryInterface<ICoreWebView2Settings6>(this, kICoreWebView2Settings6IID);
}
w32::ComPtr<ICoreWebView2Settings9> ICoreWebViewSettings::GetICoreWebView2Settings9() {
  return queryInterface<ICoreWebView2Settings9>(this, kICoreWebView2Settings9IID);
}

Result<CoreWebView2PermissionKind> iCoreWebView2PermissionRequestedEventArgs::GetPermissionKind() {
  return getValue(this, vtbl->GetPermissionKind);
}
// Records the handler's decision on the event arguments, so it has to be called while the
// permission request is still being handled.
Result<> iCoreWebView2PermissionRequestedEventArgs::PutState(CoreWebView2PermissionState state) {
  return call(vtbl->PutState(this, state));
}

// ---- Requests, responses, headers ----

Result<std::string> ICoreWebView2WebResourceRequest::GetUri() {
  return getText(this, vtbl->GetUri);
}
Result<std::string> ICoreWebView2WebResourceRequest::GetMethod() {
  return getText(this, vtbl->GetMethod);
}
// The pointer inside a successful result is not checked here, unlike GetHeaders on the response,
// so callers must be ready for a null stream when the request has no body.
Result<w32::ComPtr<IStream>> ICoreWebView2WebResourceRequest::GetContent() {
  return getInterface<IStream>(this, vtbl->GetContent);
}
Result<w32::ComPtr<ICoreWebView2HttpRequestHeaders>> ICoreWebView2WebResourceRequest::GetHeaders() {
  return getInterface<ICoreWebView2HttpRequestHeaders>(this, vtbl->GetHeaders);
}

Result<w32::ComPtr<ICoreWebView2HttpResponseHeaders>>
ICoreWebView2WebResourceResponse::GetHeaders() {
  auto headers = getInterface<ICoreWebView2HttpResponseHeaders>(this, vtbl->GetHeaders);
  // The outer test is for success and the inner one for the pointer, so a successful null becomes
  // an error while a real failure keeps its own code.
  if (headers && !*headers) return std::unexpected(errUnknownResult());
  return headers;
}
// Sets the code and then the phrase that belongs to it, so that a 404 does not keep the phrase of
// an earlier 200. The two steps are not atomic: if the first fails, the phrase is untouched, but
// if the second fails, the new code remains beside the old phrase.
Result<> ICoreWebView2WebResourceResponse::PutStatusCode(int code) {
  if (auto ok = call(vtbl->PutStatusCode(this, code)); !ok) return ok;
  return putText(this, vtbl->PutReasonPhrase, httpReasonPhrase(code));
}
Result<> ICoreWebView2WebResourceResponse::PutContent(IStream* content) {
  return call(vtbl->PutContent(this, content));
}
Result<> ICoreWebView2WebResourceResponse::PutByteContent(std::span<const std::uint8_t> bytes) {
  // Empty input clears the body with a null stream, in line with how CreateWebResourceResponse
  // treats empty content.
  if (bytes.empty()) return PutContent(nullptr);
  auto stream = SHCreateMemStream(bytes);
  if (!stream) return std::unexpected(stream.error());
  // The local reference is dropped on return, so the response has to hold its own reference to the
  // stream, as COM rules require of an object that stores a pointer.
  return PutContent(stream->get());
}

Result<w32::ComPtr<ICoreWebView2WebResourceRequest>>
ICoreWebView2WebResourceRequestedEventArgs::GetRequest() {
  return getInterface<ICoreWebView2WebResourceRequest>(this, vtbl->GetRequest);
}
Result<> ICoreWebView2WebResourceRequestedEventArgs::PutResponse(
    ICoreWebView2WebResourceResponse* response) {
  return call(vtbl->PutResponse(this, response));
}
Result<w32::ComPtr<ICoreWebView2Deferral>>
ICoreWebView2WebResourceRequestedEventArgs::GetDeferral() {
  auto deferral = getInterface<ICoreWebView2Deferral>(this, vtbl->GetDeferral);
  // Rejects a successful null so that the caller can rely on having an object on which to call
  // Complete.
  if (deferral && !*deferral) return std::unexpected(errUnknownResult());
  return deferral;
}

Result<std::string> ICoreWebView2HttpRequestHeaders::GetHeader(std::string_view name) {
  auto units = text(name);
  if (!units) return std::unexpected(units.error());
  LPWSTR value = nullptr;
  if (auto ok = call(vtbl->GetHeader(this, wide(*units), &value)); !ok) {
    return std::unexpected(ok.error());
  }
  // Reached only after the call succeeded, so value is handed over once and solely when the
  // runtime has set it.
  return takeText(value);
}
Result<> ICoreWebView2HttpRequestHeaders::SetHeader(std::string_view name, std::string_view value) {
  auto nameUnits = text(name);
  if (!nameUnits) return std::unexpected(nameUnits.error());
  auto valueUnits = text(value);
  if (!valueUnits) return std::unexpected(valueUnits.error());
  return call(vtbl->SetHeader(this, wide(*nameUnits), wide(*valueUnits)));
}
Result<w32::ComPtr<ICoreWebView2HttpHeadersCollectionIterator>>
ICoreWebView2HttpRequestHeaders::GetIterator() {
  return getInterface<ICoreWebView2HttpHeadersCollectionIterator>(this, vtbl->GetIterator);
}

// Adds a header instead of replacing one, so calling it twice with the same name gives two
// entries. SetHeader on the request side is the overwriting form.
Result<> ICoreWebView2HttpResponseHeaders::AppendHeader(std::string_view name,
                                                        std::string_view value) {
  auto nameUnits = text(name);
  if (!nameUnits) return std::unexpected(nameUnits.error());
  auto valueUnits = text(value);
  if (!valueUnits) return std::unexpected(valueUnits.error());
  return call(vtbl->AppendHeader(this, wide(*nameUnits), wide(*valueUnits)));
}

// A walk starts with GetIterator and then repeats three steps: check this, read with
// GetCurrentHeader, advance with MoveNext. Checking first also covers an empty collection, where
// there is no header to read.
Result<bool> ICoreWebView2HttpHeadersCollectionIterator::HasCurrentHeader() {
  return getBool(this, vtbl->GetHasCurrentHeader);
}
Result<ICoreWebView2HttpHeadersCollectionIterator::Header>
ICoreWebView2HttpHeadersCollectionIterator::GetCurrentHeader() {
  LPWSTR name = nullptr;
  LPWSTR value = nullptr;
  if (auto ok = call(vtbl->GetCurrentHeader(this, &name, &value)); !ok) {
    return std::unexpected(ok.error());
  }
  // Name and value are separate allocations from the runtime, so both go through takeText, even if
  // the caller wants only one of them.
  Header header;
  header.name = takeText(name);
  header.value = takeText(value);
  return header;
}
// The bool tells whether another header was reached, while the error side tells whether the call
// failed. A loop has to look at both, or a failed advance could be mistaken for progress.
Result<bool> ICoreWebView2HttpHeadersCollectionIterator::MoveNext() {
  return getBool(this, vtbl->MoveNext);
}

// ---- Cookies ----

Result<w32::ComPtr<IUnknown>> ICoreWebView2Cookie::QueryInterface(const GUID& iid) {
  void* out = nullptr;
  if (auto ok = call(vtbl->QueryInterface(this, &iid, &out)); !ok) {
    return std::unexpected(ok.error());
  }
  return adopt<IUnknown>(static_cast<com::IUnknown*>(out));
}

Result<w32::ComPtr<ICoreWebView2Cookie>> ICoreWebView2CookieList::GetItem(std::uint32_t index) {
  com::ICoreWebView2Cookie* cookie = nullptr;
  if (auto ok = call(vtbl->GetItem(this, index, &cookie)); !ok) return std::unexpected(ok.error());
  return adopt<ICoreWebView2Cookie>(cookie);
}

Result<w32::ComPtr<ICoreWebView2Cookie>> ICoreWebView2CookieManager::CreateCookie(
    std::string_view name, std::string_view value, std::string_view domain, std::string_view path) {
  // Both arrays share one order: name, value, domain, path. The vtable call below picks the
  // strings by index, so changing either order means changing all three places.
  std::u16string units[4];
  const std::string_view texts[4] = {name, value, domain, path};
  for (int i = 0; i < 4; ++i) {
    auto converted = text(texts[i]);
    // Stops at the first string that fails. If the domain (index 2) is bad, the path is never
    // converted and no cookie is created.
    if (!converted) return std::unexpected(converted.error());
    units[i] = std::move(*converted);
  }
  com::ICoreWebView2Cookie* cookie = nullptr;
  if (auto ok = call(vtbl->CreateCookie(this, wide(units[0]), wide(units[1]), wide(units[2]),
                                        wide(units[3]), &cookie));
      !ok) {
    return std::unexpected(ok.error());
  }
  return adopt<ICoreWebView2Cookie>(cookie);
}
// Gives an independent cookie object. It does not enter the cookie store until it is passed to
// AddOrUpdateCookie, and the same goes for the result of CreateCookie.
Result<w32::ComPtr<ICoreWebView2Cookie>> ICoreWebView2CookieManager::CopyCookie(
    ICoreWebView2Cookie* cookie) {
  com::ICoreWebView2Cookie* copy = nullptr;
  if (auto ok = call(vtbl->CopyCookie(this, cookie, &copy)); !ok)
    return std::unexpected(ok.error());
  return adopt<ICoreWebView2Cookie>(copy);
}
// The list of cookies is delivered to the handler later, so code after this call must not assume
// that it has arrived.
Result<> ICoreWebView2CookieManager::GetCookies(
    std::string_view uri, com::ICoreWebView2GetCookiesCompletedHandler* handler) {
  auto units = text(uri);
  if (!units) return std::unexpected(units.error());
  return call(vtbl->GetCookies(this, wide(*units), handler));
}
Result<> ICoreWebView2CookieManager::AddOrUpdateCookie(ICoreWebView2Cookie* cookie) {
  return call(vtbl->AddOrUpdateCookie(this, cookie));
}
Result<> ICoreWebView2CookieManager::DeleteCookie(ICoreWebView2Cookie* cookie) {
  return call(vtbl->DeleteCookie(this, cookie));
}
// Both filters are converted before anything is deleted, so a conversion error means that no
// cookie was removed.
Result<> ICoreWebView2CookieManager::DeleteCookies(std::string_view name, std::string_view uri) {
  auto nameUnits = text(name);
  if (!nameUnits) return std::unexpected(nameUnits.error());
  auto uriUnits = text(uri);
  if (!uriUnits) return std::unexpected(uriUnits.error());
  return call(vtbl->DeleteCookies(this, wide(*nameUnits), wide(*uriUnits)));
}
Result<> ICoreWebView2CookieManager::DeleteCookiesWithDomainAndPath(std::string_view name,
                                                                    std::string_view domain,
                                                                    std::string_view path) {
  auto nameUnits = text(name);
  if (!nameUnits) return std::unexpected(nameUnits.error());
  auto domainUnits = text(domain);
  if (!domainUnits) return std::unexpected(domainUnits.error());
  auto pathUnits = text(path);
  if (!pathUnits) return std::unexpected(pathUnits.error());
  return call(vtbl->DeleteCookiesWithDomainAndPath(this, wide(*nameUnits), wide(*domainUnits),
                                                   wide(*pathUnits)));
}
Result<> ICoreWebView2CookieManager::DeleteAllCookies() {
  return call(vtbl->DeleteAllCookies(this));
}

// ---- Messages and event arguments ----

w32::ComPtr<ICoreWebView2File> IUnknown::GetICoreWebView2File() {
  return queryInterface<ICoreWebView2File>(this, kICoreWebView2FileIID);
}

Result<w32::ComPtr<IUnknown>> ICoreWebView2ObjectCollectionView::GetValueAtIndex(
    std::uint32_t index) {
  com::IUnknown* value = nullptr;
  if (auto ok = call(vtbl->GetValueAtIndex(this, index, &value)); !ok) {
    return std::unexpected(ok.error());
  }
  return adopt<IUnknown>(value);
}

Result<COREWEBVIEW2_PHYSICAL_KEY_STATUS>
ICoreWebView2AcceleratorKeyPressedEventArgs::GetPhysicalKeyStatus() {
  // COM booleans are integers, so the runtime fills a raw structure first and the flags are
  // converted afterwards. Comparing with 0 accepts any non-zero value as true, where a comparison
  // with 1 would miss some.
  com::internal_COREWEBVIEW2_PHYSICAL_KEY_STATUS raw{};
  if (auto ok = call(vtbl->GetPhysicalKeyStatus(this, &raw)); !ok) {
    return std::unexpected(ok.error());
  }
  return COREWEBVIEW2_PHYSICAL_KEY_STATUS{raw.RepeatCount,        raw.ScanCode,
                                          raw.IsExtendedKey != 0, raw.IsMenuKeyDown != 0,
                                          raw.WasKeyDown != 0,    raw.IsKeyReleased != 0};
}

Result<COREWEBVIEW2_PROCESS_FAILED_KIND>
ICoreWebView2ProcessFailedEventArgs::GetProcessFailedKind() {
  // A marker that the runtime is not expected to return. Zero would not work as the starting
  // value, because it is a real failure kind and an unwritten result would then look like a
  // genuine one.
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = 0xFFFFFFFF;
  if (auto ok = call(vtbl->GetProcessFailedKind(this, &kind)); !ok) {
    return std::unexpected(ok.error());
  }
  if (kind == 0xFFFFFFFF) return std::unexpected(errUnknownResult());
  return kind;
}

// ---- DirectComposition ----

Result<w32::ComPtr<iDCompositionTarget>> iDCompositionDevice::CreateTargetForHwnd(HWND hwnd,
                                                                                  bool topmost) {
  com::iDCompositionTarget* target = nullptr;
  // The API takes an integer BOOL, so topmost is mapped to exactly 1 or 0.
  if (auto ok = call(vtbl->CreateTargetForHwnd(this, hwnd, topmost ? 1 : 0, &target)); !ok) {
    return std::unexpected(ok.error());
  }
  return adopt<iDCompositionTarget>(target);
}

Result<w32::ComPtr<iDCompositionDevice>> dCompositionCreateDevice2() {
  using createDevice2 = HRESULT(WINAPI*)(::IUnknown*, const GUID*, void**);
  // Looked up once, on first use, with initialisation that C++ makes thread-safe. A failed lookup
  // is remembered too, so later calls fail without trying again. The module is never freed, which
  // keeps the stored function pointer valid.
  static const createDevice2 proc = [] {
    // The flag limits the search to the Windows system directory, so a dcomp.dll beside the
    // application or in the working directory is not picked up.
    HMODULE module = LoadLibraryExW(L"dcomp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return createDevice2{};
    return reinterpret_cast<createDevice2>(
        reinterpret_cast<void*>(GetProcAddress(module, "DCompositionCreateDevice2")));
  }();
  // A missing library and a missing export both leave proc null, so callers see
  // ERROR_PROC_NOT_FOUND in either case.
  if (proc == nullptr) return std::unexpected(w32::NewSystemError(ERROR_PROC_NOT_FOUND));
  void* device = nullptr;
  // The null first argument means that no rendering device is supplied. The interface identifier
  // must match the type used in the cast below, since the result arrives as an untyped pointer.
  if (auto ok = call(proc(nullptr, &com::IID_IDCompositionDevice, &device)); !ok) {
    return std::unexpected(ok.error());
  }
  return adopt<iDCompositionDevice>(static_cast<com::iDCompositionDevice*>(device));
}

// ---- Apartment ----

w32::ComApartment InitializeCOM() {
  Result<w32::ComApartment> apartment = w32::InitializeApartment(COINIT_APARTMENTTHREADED);
  if (apartment) return std::move(*apartment);
  const w32::SystemError* system = w32::AsSystemError(apartment.error());
  // The warning takes a signed code, so an HRESULT appears as a negative number: 0x80010106
  // becomes -2147417850. An error that is not a system error has no code to show, and E_FAIL
  // stands in for it.
  stdLog(coInitializeWarning(system != nullptr ? static_cast<std::int32_t>(system->Code())
                                               : static_cast<std::int32_t>(E_FAIL)));
  return {};
}

}  // namespace fenro::internal::webview2::edge
