/*
 * Gives the host program typed access to WebView2 and DirectComposition objects on Windows.
 * Control runs from the environment, which creates a controller, to the webview that the
 * controller hands out, and from there to settings, cookies, requests and event arguments. Inline
 * members pass a slot of the record's method table to helpers such as getText, getBool and
 * putBool, which make the call and turn its outcome into a Result. Later interface versions are
 * separate records reached by a query, and behindGate joins that query with a check of the
 * runtime's version.
 */
#pragma once

// The framework's bindings of the runtime's interfaces: one record per interface over the
// runtime's own pointer, one member per method the framework calls, each returning an error value
// instead of a result code. Every interface a member returns comes in a w32::ComPtr that owns its
// one reference; objects passed in are not retained.

#ifdef _WIN32

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "framework/internal/webview2/pkg/edge/comcall.hpp"
#include "framework/pkg/w32/apartment_windows.hpp"

namespace fenro::internal::webview2::edge {

using com::COREWEBVIEW2_BOUNDS_MODE;
using com::COREWEBVIEW2_COLOR;
using com::COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND;
using com::COREWEBVIEW2_KEY_EVENT_KIND;
using com::COREWEBVIEW2_MOUSE_EVENT_KIND;
using com::COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS;
using com::COREWEBVIEW2_MOVE_FOCUS_REASON;
using com::COREWEBVIEW2_NON_CLIENT_REGION_KIND;
using com::COREWEBVIEW2_PROCESS_FAILED_KIND;
using com::COREWEBVIEW2_WEB_RESOURCE_CONTEXT;
using com::CoreWebView2PermissionKind;
using com::CoreWebView2PermissionState;
using com::EventRegistrationToken;
using com::POINT;
using com::Rect;

// The identifiers the QueryInterface getters ask for.
inline constexpr std::string_view kICoreWebView2_3IID = "{A0D6DF20-3B92-416D-AA0C-437A9C727857}";
// Not a later version but the base controller, which a composition controller is asked for.
inline constexpr std::string_view kICoreWebView2ControllerIID =
    "{4D00C0D1-9434-4EB6-8078-8697A560334F}";
// Upper and lower case are mixed among these strings without meaning, since an IID is a 128-bit
// value.
inline constexpr std::string_view kICoreWebView2Controller2IID =
    "{c979903e-d4ca-4228-92eb-47ee3fa96eab}";
inline constexpr std::string_view kICoreWebView2Controller3IID =
    "{f9614724-5d2b-41dc-aef7-73d62b51543b}";
inline constexpr std::string_view kICoreWebView2Controller4IID =
    "{97d418d5-a426-4e49-a151-e1a10f327d9e}";
inline constexpr std::string_view kICoreWebView2CompositionController4IID =
    "{7C367B9B-3D2B-450F-9E58-D61A20F486AA}";
inline constexpr std::string_view kICoreWebView2Environment3IID =
    "{80a22ae3-be7c-4ce2-afe1-5a50056cdeeb}";
inline constexpr std::string_view kICoreWebView2Settings2IID =
    "{ee9a0f68-f46c-4e32-ac23-ef8cac224d2a}";
inline constexpr std::string_view kICoreWebView2Settings3IID =
    "{fdb5ab74-af33-4854-84f0-0a631deb5eba}";
inline constexpr std::string_view kICoreWebView2Settings4IID =
    "{cb56846c-4168-4d53-b04f-03b6d6796ff2}";
inline constexpr std::string_view kICoreWebView2Settings5IID =
    "{183e7052-1d03-43a0-ab99-98e043b66b39}";
inline constexpr std::string_view kICoreWebView2Settings6IID =
    "{11cb3acd-9bc8-43b8-83bf-f40753714f87}";
// Settings versions 7 and 8 have no record here, hence the step from 6 to 9.
inline constexpr std::string_view kICoreWebView2Settings9IID =
    "{0528a73b-e92d-49f4-927a-e547dddaa37d}";
inline constexpr std::string_view kICoreWebView2FileIID = "{F2C19559-6BC1-4583-A757-90021BE9AFEC}";

// The records name one another in their return types, and a declaration returning a ComPtr needs
// no more than the type's name.
struct ICoreWebView2;
struct ICoreWebView2_2;
struct ICoreWebView2_3;
struct ICoreWebView2_11;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DevToolsProtocolEventReceivedEventArgs2;
struct ICoreWebView2Controller;
struct ICoreWebView2Controller2;
struct ICoreWebView2Controller3;
struct ICoreWebView2Controller4;
struct ICoreWebView2CookieManager;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2Settings2;
struct ICoreWebView2Settings4;
struct ICoreWebView2Settings5;
struct ICoreWebView2Settings6;
struct ICoreWebView2Settings9;
struct ICoreWebView2Settings3;
struct ICoreWebView2Deferral;
struct ICoreWebView2File;

// Stands for an object whose real interface is still to be asked for, such as an item of
// ICoreWebView2ObjectCollectionView. Within this namespace the name hides the system's ::IUnknown.
struct IUnknown : binding<com::IUnknown> {
  // Empty when the object is no file (a page may attach other objects to a message).
  w32::ComPtr<ICoreWebView2File> GetICoreWebView2File();
};

// The sequential part of the COM stream.
struct IStream : binding<com::IStream> {
  // Take the bytes before looking at the end flag: reading a 100-byte body into a 4096-byte buffer
  // can give count 100 and endOfStream true in the same answer.
  struct ReadResult {
    std::size_t count = 0;
    bool endOfStream = false;  // S_FALSE: the body is exhausted; count may still be above zero
  };
  // An empty buffer reads nothing without calling the stream.
  Result<ReadResult> Read(std::span<std::uint8_t> buffer);
};

// A memory stream over a copy of the bytes, which must not be empty.
[[nodiscard]] Result<w32::ComPtr<IStream>> SHCreateMemStream(std::span<const std::uint8_t> bytes);

struct ICoreWebViewSettings;

// The Add members write a token, but this record has no Remove members, so a handler added here
// stays registered for the webview's life.
struct ICoreWebView2 : binding<com::ICoreWebView2> {
  Result<w32::ComPtr<ICoreWebViewSettings>> GetSettings();
  Result<std::string> GetSource();
  // Success means that the navigation was accepted. Whether the page loaded is reported later,
  // through NavigationCompleted and its GetIsSuccess.
  Result<> Navigate(std::string_view url);
  Result<> NavigateToString(std::string_view html);
  // Add the navigation handlers before the first Navigate, or its events can pass unseen.
  Result<> AddNavigationStarting(com::ICoreWebView2NavigationStartingEventHandler* handler,
                                 EventRegistrationToken* token);
  Result<> AddNavigationCompleted(com::ICoreWebView2NavigationCompletedEventHandler* handler,
                                  EventRegistrationToken* token);
  Result<> AddPermissionRequested(com::ICoreWebView2PermissionRequestedEventHandler* handler,
                                  EventRegistrationToken* token);
  Result<> AddProcessFailed(com::ICoreWebView2ProcessFailedEventHandler* handler,
                            EventRegistrationToken* token);
  // Messages arrive only while the IsWebMessageEnabled setting is on.
  Result<> AddWebMessageReceived(com::ICoreWebView2WebMessageReceivedEventHandler* handler,
                                 EventRegistrationToken* token);
  Result<> AddContainsFullScreenElementChanged(
      com::ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
      EventRegistrationToken* token);
  // Adding the handler is not enough: the event is raised for requests that match a filter set
  // with AddWebResourceRequestedFilter.
  Result<> AddWebResourceRequested(com::ICoreWebView2WebResourceRequestedEventHandler* handler,
                                   EventRegistrationToken* token);
  // A null handler is passed as a null pointer.
  Result<> AddScriptToExecuteOnDocumentCreated(
      std::string_view script,
      com::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler);
  // The script runs asynchronously. Success here means that it was handed over, and its result
  // goes to the handler.
  Result<> ExecuteScript(std::string_view script,
                         com::ICoreWebView2ExecuteScriptCompletedHandler* handler);
  Result<> PostWebMessageAsString(std::string_view message);
  Result<> OpenDevToolsWindow();
  // The change event's arguments carry no state of their own, so its handler reads the new state
  // here.
  Result<bool> GetContainsFullScreenElement();
  Result<> AddWebResourceRequestedFilter(std::string_view uri,
                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
  // QueryInterface for the second version; unlike the getters below a failure is an error.
  // The getters give an empty pointer when the object lacks the interface.
  Result<w32::ComPtr<ICoreWebView2_2>> QueryInterface2();
  w32::ComPtr<ICoreWebView2_3> GetICoreWebView2_3();
  // The same for the eleventh version, which calls DevTools methods on attached sessions.
  Result<w32::ComPtr<ICoreWebView2_11>> QueryInterface11();

  // The DevTools protocol fails only on a negative result: with any success code the runtime has
  // taken the handler and will call it.
  Result<> CallDevToolsProtocolMethod(
      std::string_view method, std::string_view parametersAsJson,
      com::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler);
  // One receiver stands for one event name and delivers nothing until a handler is added to it.
  // Many protocol domains also stay silent until their enable method has been called.
  Result<w32::ComPtr<ICoreWebView2DevToolsProtocolEventReceiver>> GetDevToolsProtocolEventReceiver(
      std::string_view eventName);
};

struct ICoreWebView2_2 : binding<com::ICoreWebView2_2> {
  Result<w32::ComPtr<ICoreWebView2CookieManager>> GetCookieManager();
};

struct ICoreWebView2_3 : binding<com::ICoreWebView2_3> {
  // Requests for hostName are then answered from files below folderPath; accessKind decides what
  // pages of other origins may load from there.
  Result<> SetVirtualHostNameToFolderMapping(std::string_view hostName, std::string_view folderPath,
                                             COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind);
};

// The session id is the one GetSessionId reports on events, which lets calls and events of one
// session be matched.
struct ICoreWebView2_11 : binding<com::ICoreWebView2_11> {
  // Fails only on a negative result, as the webview's own call.
  Result<> CallDevToolsProtocolMethodForSession(
      std::string_view sessionId, std::string_view method, std::string_view parametersAsJson,
      com::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler);
};

// -- DevTools protocol events --

struct ICoreWebView2DevToolsProtocolEventReceiver
    : binding<com::ICoreWebView2DevToolsProtocolEventReceiver> {
  // Both fail only on a negative result.
  Result<> AddDevToolsProtocolEventReceived(
      com::ICoreWebView2DevToolsProtocolEventReceivedEventHandler* handler,
      EventRegistrationToken* token);
  // The token must come from the Add call on this same receiver, since a token means nothing to
  // another one.
  Result<> RemoveDevToolsProtocolEventReceived(EventRegistrationToken token);
};

struct ICoreWebView2DevToolsProtocolEventReceivedEventArgs
    : binding<com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs> {
  Result<std::string> GetParameterObjectAsJson() {
    return getText(this, this->vtbl->GetParameterObjectAsJson);
  }
  // QueryInterface for the second version (the session id); a failure is an error, E_NOINTERFACE
  // on a runtime without it.
  Result<w32::ComPtr<ICoreWebView2DevToolsProtocolEventReceivedEventArgs2>> QueryInterface2();
};

// A later version's table begins with the earlier version's slots, so the JSON getter is repeated
// and one pointer serves for both the parameters and the session.
struct ICoreWebView2DevToolsProtocolEventReceivedEventArgs2
    : binding<com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs2> {
  Result<std::string> GetParameterObjectAsJson() {
    return getText(this, this->vtbl->GetParameterObjectAsJson);
  }
  Result<std::string> GetSessionId() { return getText(this, this->vtbl->GetSessionId); }
};

struct ICoreWebView2Environment3;
struct ICoreWebView2CompositionController;

struct ICoreWebView2Environment : binding<com::ICoreWebView2Environment> {
  // Success means only that creation has begun. The controller, or the reason there is none,
  // arrives at the handler later.
  Result<> CreateCoreWebView2Controller(
      HWND parent, com::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
  // Empty content gives the response no body stream.
  Result<w32::ComPtr<ICoreWebView2WebResourceResponse>> CreateWebResourceResponse(
      std::span<const std::uint8_t> content, int statusCode, std::string_view reasonPhrase,
      std::string_view headers);
  // Empty on a runtime without that version, so test the pointer before use.
  w32::ComPtr<ICoreWebView2Environment3> GetICoreWebView2Environment3();
};

struct ICoreWebView2Environment3 : binding<com::ICoreWebView2Environment3> {
  // Makes a webview without a window of its own. The host must then give it a visual with
  // PutRootVisualTarget, forward the mouse with SendMouseInput and set the cursor itself.
  Result<> CreateCoreWebView2CompositionController(
      HWND parent,
      com::ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler);
};

// The host's side of a webview: its place, visibility, focus, zoom and end. The content is driven
// through the ICoreWebView2 it hands out.
struct ICoreWebView2Controller : binding<com::ICoreWebView2Controller> {
  Result<w32::ComPtr<ICoreWebView2>> GetCoreWebView2();
  Result<Rect> GetBounds();
  // These are edges, not a size: a view 800 wide and 600 high placed at (10, 20) takes 10, 20,
  // 810, 620.
  Result<> PutBounds(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  Result<> MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason);
  Result<> AddMoveFocusRequested(com::ICoreWebView2MoveFocusRequestedEventHandler* handler,
                                 EventRegistrationToken* token);
  Result<> AddAcceleratorKeyPressed(com::ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                    EventRegistrationToken* token);
  Result<> PutIsVisible(bool visible);
  // Call this when the parent window moves. Bounds are relative to the parent and stay the same
  // then, but popups and dialogs are placed by screen position.
  Result<> NotifyParentWindowPositionChanged();
  // Shuts the webview down now instead of at the last release; calls on the controller and its
  // webview fail afterwards.
  Result<> Close();
  // A factor of 1.0 is 100 percent and 1.5 is 150 percent; it is separate from the rasterization
  // scale.
  Result<> PutZoomFactor(double factor);
  Result<double> GetZoomFactor();
  w32::ComPtr<ICoreWebView2Controller2> GetICoreWebView2Controller2();
  w32::ComPtr<ICoreWebView2Controller3> GetICoreWebView2Controller3();
  w32::ComPtr<ICoreWebView2Controller4> GetICoreWebView2Controller4();
};

struct ICoreWebView2Controller2 : binding<com::ICoreWebView2Controller2> {
  Result<COREWEBVIEW2_COLOR> GetDefaultBackgroundColor();
  // Alpha comes first. The runtime takes 0 for transparent or 255 for opaque and refuses values
  // between them.
  Result<> PutDefaultBackgroundColor(std::uint8_t alpha, std::uint8_t red, std::uint8_t green,
                                     std::uint8_t blue);
};

struct ICoreWebView2Controller3 : binding<com::ICoreWebView2Controller3> {
  Result<double> GetRasterizationScale();
  // The usual scale is the monitor's DPI over 96, so 144 DPI gives 1.5.
  Result<> PutRasterizationScale(double scale);
  Result<bool> GetShouldDetectMonitorScaleChanges();
  // While detection is on, the runtime changes the scale itself when the window moves to another
  // monitor. Turn it off before setting a scale by hand, or that value can be overwritten.
  Result<> PutShouldDetectMonitorScaleChanges(bool detect);
  // The token's value, for RemoveRasterizationScaleChanged.
  Result<std::int64_t> AddRasterizationScaleChanged(
      com::ICoreWebView2RasterizationScaleChangedEventHandler* handler);
  Result<> RemoveRasterizationScaleChanged(std::int64_t token);
  Result<COREWEBVIEW2_BOUNDS_MODE> GetBoundsMode();
  // Decides how the numbers given to PutBounds are read. At a scale of 1.5 a width of 800 covers
  // 800 pixels in raw-pixel mode, but 1200 when bounds follow the rasterization scale.
  Result<> PutBoundsMode(COREWEBVIEW2_BOUNDS_MODE mode);
};

struct ICoreWebView2Controller4 : binding<com::ICoreWebView2Controller4> {
  Result<bool> GetAllowExternalDrop();
  // False keeps content dragged in from outside the webview from being dropped on the page.
  Result<> PutAllowExternalDrop(bool allow);
};

struct ICoreWebView2CompositionController4;

// Success codes other than S_OK count as success here.
struct ICoreWebView2CompositionController : binding<com::ICoreWebView2CompositionController> {
  // The same object seen as a plain controller, needed for bounds, focus and Close, which this
  // record does not have.
  w32::ComPtr<ICoreWebView2Controller> GetICoreWebView2Controller();
  // The runtime draws below this visual of the host's composition tree. The change shows only
  // after the composition device's Commit.
  Result<> PutRootVisualTarget(IUnknown* visual);
  // The meaning of mouseData depends on the kind. For a wheel event it is the distance, 120 a
  // notch, and turning back gives -120 as 0xFFFFFF88.
  Result<> SendMouseInput(COREWEBVIEW2_MOUSE_EVENT_KIND kind,
                          COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS virtualKeys,
                          std::uint32_t mouseData, POINT point);
  // Without a window of its own the webview cannot set the cursor, so the host reads it here when
  // the CursorChanged event comes.
  Result<HCURSOR> GetCursor();
  Result<std::uint32_t> GetSystemCursorId();
  Result<> AddCursorChanged(com::ICoreWebView2CursorChangedEventHandler* handler,
                            EventRegistrationToken* token);
  w32::ComPtr<ICoreWebView2CompositionController4> GetICoreWebView2CompositionController4();
};

struct ICoreWebView2CompositionController4 : binding<com::ICoreWebView2CompositionController4> {
  // Tells the host whether a point lies in a region such as a caption that the page has marked. It
  // depends on IsNonClientRegionSupportEnabled of the ninth settings version.
  Result<COREWEBVIEW2_NON_CLIENT_REGION_KIND> GetNonClientRegionAtPoint(POINT point);
};

struct ICoreWebView2Deferral : binding<com::ICoreWebView2Deferral> {
  // A deferred event stays open until this is called, so call it on failure paths too, or the
  // page's request keeps waiting.
  Result<> Complete();
};

// The flat settings table. A slot of a later version may be called only behind a gate that
// proves the runtime implements that version.
struct ICoreWebViewSettings : binding<com::ICoreWebViewSettings> {
// FENRO_EDGE_BOOL_PROPERTY(IsScriptEnabled) becomes GetIsScriptEnabled and PutIsScriptEnabled,
// calling the slots of the same names. The macro is undefined inside ICoreWebView2Settings9, so
// further uses must come before that.
#define FENRO_EDGE_BOOL_PROPERTY(Name)                  \
  Result<bool> Get##Name() {                            \
    return getBool(this, this->vtbl->Get##Name);        \
  }                                                     \
  Result<> Put##Name(bool value) {                      \
    return putBool(this, this->vtbl->Put##Name, value); \
  }
  // The first nine belong to the first settings version and need no gate. The last three and the
  // user agent came with later versions; on an older runtime their slots lie beyond the table's
  // end.
  FENRO_EDGE_BOOL_PROPERTY(IsScriptEnabled)
  FENRO_EDGE_BOOL_PROPERTY(IsWebMessageEnabled)
  FENRO_EDGE_BOOL_PROPERTY(AreDefaultScriptDialogsEnabled)
  FENRO_EDGE_BOOL_PROPERTY(IsStatusBarEnabled)
  FENRO_EDGE_BOOL_PROPERTY(AreDevToolsEnabled)
  FENRO_EDGE_BOOL_PROPERTY(AreDefaultContextMenusEnabled)
  FENRO_EDGE_BOOL_PROPERTY(AreHostObjectsAllowed)
  FENRO_EDGE_BOOL_PROPERTY(IsZoomControlEnabled)
  FENRO_EDGE_BOOL_PROPERTY(IsBuiltInErrorPageEnabled)
  FENRO_EDGE_BOOL_PROPERTY(AreBrowserAcceleratorKeysEnabled)
  FENRO_EDGE_BOOL_PROPERTY(IsPinchZoomEnabled)
  FENRO_EDGE_BOOL_PROPERTY(IsSwipeNavigationEnabled)
  Result<std::string> GetUserAgent() {
    return getText(this, this->vtbl->GetUserAgent);
  }
  Result<> PutUserAgent(std::string_view agent) {
    return putText(this, this->vtbl->PutUserAgent, agent);
  }

  // A non-empty answer from one of these getters proves that the object implements that version.
  w32::ComPtr<ICoreWebView2Settings2> GetICoreWebView2Settings2();
  w32::ComPtr<ICoreWebView2Settings3> GetICoreWebView2Settings3();
  w32::ComPtr<ICoreWebView2Settings4> GetICoreWebView2Settings4();
  w32::ComPtr<ICoreWebView2Settings5> GetICoreWebView2Settings5();
  w32::ComPtr<ICoreWebView2Settings6> GetICoreWebView2Settings6();
  w32::ComPtr<ICoreWebView2Settings9> GetICoreWebView2Settings9();
};

// Same property as in the flat table, but called through a pointer that the object gave out for
// this version, so the slot is there.
struct ICoreWebView2Settings2 : binding<com::ICoreWebView2Settings2> {
  Result<std::string> GetUserAgent() { return getText(this, this->vtbl->GetUserAgent); }
  Result<> PutUserAgent(std::string_view agent) {
    return putText(this, this->vtbl->PutUserAgent, agent);
  }
};
struct ICoreWebView2Settings3 : binding<com::ICoreWebView2Settings3> {
  FENRO_EDGE_BOOL_PROPERTY(AreBrowserAcceleratorKeysEnabled)
};
struct ICoreWebView2Settings4 : binding<com::ICoreWebView2Settings4> {
  // These two have no member in ICoreWebViewSettings and are reached through this version alone.
  FENRO_EDGE_BOOL_PROPERTY(IsPasswordAutosaveEnabled)
  FENRO_EDGE_BOOL_PROPERTY(IsGeneralAutofillEnabled)
};
struct ICoreWebView2Settings5 : binding<com::ICoreWebView2Settings5> {
  FENRO_EDGE_BOOL_PROPERTY(IsPinchZoomEnabled)
};
struct ICoreWebView2Settings6 : binding<com::ICoreWebView2Settings6> {
  FENRO_EDGE_BOOL_PROPERTY(IsSwipeNavigationEnabled)
};
struct ICoreWebView2Settings9 : binding<com::ICoreWebView2Settings9> {
  // Also absent from the flat table, so this pointer is the way to it.
  FENRO_EDGE_BOOL_PROPERTY(IsNonClientRegionSupportEnabled)
#undef FENRO_EDGE_BOOL_PROPERTY
};

struct iCoreWebView2PermissionRequestedEventArgs
    : binding<com::ICoreWebView2PermissionRequestedEventArgs> {
  Result<CoreWebView2PermissionKind> GetPermissionKind();
  // Has to be set before the event ends. If the state is left alone, the runtime falls back to its
  // default and may ask the user.
  Result<> PutState(CoreWebView2PermissionState state);
};

// -- Requests, responses, headers --

struct ICoreWebView2HttpRequestHeaders;
// Requests offer lookup, replacement and iteration of headers, while the response record offers
// appending alone.
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2HttpHeadersCollectionIterator;

struct ICoreWebView2WebResourceRequest : binding<com::ICoreWebView2WebResourceRequest> {
  Result<std::string> GetUri();
  Result<std::string> GetMethod();
  // Empty, without an error, when the request has no body.
  Result<w32::ComPtr<IStream>> GetContent();
  Result<w32::ComPtr<ICoreWebView2HttpRequestHeaders>> GetHeaders();
};

struct ICoreWebView2WebResourceResponse : binding<com::ICoreWebView2WebResourceResponse> {
  Result<w32::ComPtr<ICoreWebView2HttpResponseHeaders>> GetHeaders();
  // Sets the code and then its standard reason phrase.
  Result<> PutStatusCode(int code);
  // The stream must hold its whole content by the time the event, or its deferral, completes.
  Result<> PutContent(IStream* content);
  // Empty bytes leave the response without a body.
  Result<> PutByteContent(std::span<const std::uint8_t> bytes);
};

struct ICoreWebView2WebResourceRequestedEventArgs
    : binding<com::ICoreWebView2WebResourceRequestedEventArgs> {
  Result<w32::ComPtr<ICoreWebView2WebResourceRequest>> GetRequest();
  // If no response is put, the request goes on to its normal destination.
  Result<> PutResponse(ICoreWebView2WebResourceResponse* response);
  // Take the deferral before the handler returns. The response can then be put later, followed by
  // the deferral's Complete.
  Result<w32::ComPtr<ICoreWebView2Deferral>> GetDeferral();
};

struct ICoreWebView2HttpRequestHeaders : binding<com::ICoreWebView2HttpRequestHeaders> {
  Result<std::string> GetHeader(std::string_view name);
  // Replaces the value when the header is present, unlike AppendHeader on a response.
  Result<> SetHeader(std::string_view name, std::string_view value);
  Result<w32::ComPtr<ICoreWebView2HttpHeadersCollectionIterator>> GetIterator();
};

struct ICoreWebView2HttpResponseHeaders : binding<com::ICoreWebView2HttpResponseHeaders> {
  // Adds an entry beside those of the same name, so several Set-Cookie headers can stand together.
  Result<> AppendHeader(std::string_view name, std::string_view value);
};

struct ICoreWebView2HttpHeadersCollectionIterator
    : binding<com::ICoreWebView2HttpHeadersCollectionIterator> {
  struct Header {
    std::string name;
    std::string value;
  };
  // Ask this before the first GetCurrentHeader, since an empty collection has no current header.
  // After that, MoveNext's answer can steer the loop.
  Result<bool> HasCurrentHeader();
  Result<Header> GetCurrentHeader();
  // Whether a header follows.
  Result<bool> MoveNext();
};

// -- Cookies --

struct ICoreWebView2Cookie : binding<com::ICoreWebView2Cookie> {
  Result<std::string> GetName() { return getText(this, this->vtbl->GetName); }
  Result<std::string> GetValue() { return getText(this, this->vtbl->GetValue); }
  // The Put members change this object alone; the browser's store follows when it is passed to
  // AddOrUpdateCookie.
  Result<> PutValue(std::string_view value) { return putText(this, this->vtbl->PutValue, value); }
  Result<std::string> GetDomain() { return getText(this, this->vtbl->GetDomain); }
  Result<std::string> GetPath() { return getText(this, this->vtbl->GetPath); }
  // Counted in seconds since the start of 1970 UTC, with a negative value for a cookie that ends
  // with the session.
  Result<double> GetExpires() { return getValue(this, this->vtbl->GetExpires); }
  Result<> PutExpires(double expires) { return call(this->vtbl->PutExpires(this, expires)); }
  Result<bool> GetIsHttpOnly() { return getBool(this, this->vtbl->GetIsHttpOnly); }
  Result<> PutIsHttpOnly(bool value) { return putBool(this, this->vtbl->PutIsHttpOnly, value); }
  // The runtime's enumeration as a bare integer, handed through unchecked in both directions.
  Result<std::int32_t> GetSameSite() { return getValue(this, this->vtbl->GetSameSite); }
  Result<> PutSameSite(std::int32_t kind) { return call(this->vtbl->PutSameSite(this, kind)); }
  Result<bool> GetIsSecure() { return getBool(this, this->vtbl->GetIsSecure); }
  Result<> PutIsSecure(bool value) { return putBool(this, this->vtbl->PutIsSecure, value); }
  // The interface `iid` names, typed as IUnknown; any non-zero result is an error.
  Result<w32::ComPtr<IUnknown>> QueryInterface(const GUID& iid);
};

struct ICoreWebView2CookieList : binding<com::ICoreWebView2CookieList> {
  Result<std::uint32_t> GetCount() { return getValue(this, this->vtbl->GetCount); }
  // Valid indexes run from 0 to GetCount() - 1.
  Result<w32::ComPtr<ICoreWebView2Cookie>> GetItem(std::uint32_t index);
};

struct ICoreWebView2CookieManager : binding<com::ICoreWebView2CookieManager> {
  // Builds a cookie object and stores nothing; AddOrUpdateCookie does that.
  Result<w32::ComPtr<ICoreWebView2Cookie>> CreateCookie(std::string_view name,
                                                        std::string_view value,
                                                        std::string_view domain,
                                                        std::string_view path);
  // Gives a separate object, so changes to it leave the original as it was.
  Result<w32::ComPtr<ICoreWebView2Cookie>> CopyCookie(ICoreWebView2Cookie* cookie);
  // The list does not come back from this call but goes to the handler later.
  Result<> GetCookies(std::string_view uri, com::ICoreWebView2GetCookiesCompletedHandler* handler);
  // A stored cookie with the same name, domain and path is overwritten.
  Result<> AddOrUpdateCookie(ICoreWebView2Cookie* cookie);
  // The stored cookie is matched by name, domain and path, so an object made with CreateCookie
  // serves as well as a fetched one.
  Result<> DeleteCookie(ICoreWebView2Cookie* cookie);
  Result<> DeleteCookies(std::string_view name, std::string_view uri);
  Result<> DeleteCookiesWithDomainAndPath(std::string_view name, std::string_view domain,
                                          std::string_view path);
  Result<> DeleteAllCookies();
};

// -- Web messages and event arguments --

struct ICoreWebView2ObjectCollectionView : binding<com::ICoreWebView2ObjectCollectionView> {
  Result<std::uint32_t> GetCount() { return getValue(this, this->vtbl->GetCount); }
  // The index must be below GetCount(). What kind of object it is shows in a further query, such
  // as GetICoreWebView2File.
  Result<w32::ComPtr<IUnknown>> GetValueAtIndex(std::uint32_t index);
};

struct ICoreWebView2File : binding<com::ICoreWebView2File> {
  Result<std::string> GetPath() { return getText(this, this->vtbl->GetPath); }
};

struct ICoreWebView2WebMessageReceivedEventArgs
    : binding<com::ICoreWebView2WebMessageReceivedEventArgs> {
  // The address of the document that posted the message, by which a handler can tell its own pages
  // from others.
  Result<std::string> GetSource() { return getText(this, this->vtbl->GetSource); }
  // Fails when the page posted something other than a string, so an error here need not mean a
  // broken runtime.
  Result<std::string> TryGetWebMessageAsString() {
    return getText(this, this->vtbl->TryGetWebMessageAsString);
  }
  // The second version's slot: call it only on runtimes that have it.
  Result<w32::ComPtr<ICoreWebView2ObjectCollectionView>> GetAdditionalObjects() {
    return getInterface<ICoreWebView2ObjectCollectionView>(this, this->vtbl->GetAdditionalObjects);
  }
};

// Holds one-byte bools where the runtime's own record has 32-bit BOOLs. The layouts differ, so
// this must not be passed to the runtime in place of the native record.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
  std::uint32_t RepeatCount = 0;
  std::uint32_t ScanCode = 0;
  bool IsExtendedKey = false;
  bool IsMenuKeyDown = false;
  bool WasKeyDown = false;
  bool IsKeyReleased = false;
};

struct ICoreWebView2AcceleratorKeyPressedEventArgs
    : binding<com::ICoreWebView2AcceleratorKeyPressedEventArgs> {
  Result<COREWEBVIEW2_KEY_EVENT_KIND> GetKeyEventKind() {
    return getValue(this, this->vtbl->GetKeyEventKind);
  }
  Result<UINT> GetVirtualKey() { return getValue(this, this->vtbl->GetVirtualKey); }
  Result<COREWEBVIEW2_PHYSICAL_KEY_STATUS> GetPhysicalKeyStatus();
  // True keeps the key from the page and the browser's own shortcuts; it must be set before the
  // handler returns.
  Result<> PutHandled(bool handled) { return putBool(this, this->vtbl->PutHandled, handled); }
};

struct ICoreWebView2MoveFocusRequestedEventArgs
    : binding<com::ICoreWebView2MoveFocusRequestedEventArgs> {
  Result<COREWEBVIEW2_MOVE_FOCUS_REASON> GetReason() {
    return getValue(this, this->vtbl->GetReason);
  }
  // True tells the runtime that the host has moved the focus itself.
  Result<> PutHandled(bool handled) { return putBool(this, this->vtbl->PutHandled, handled); }
};

struct ICoreWebView2NavigationCompletedEventArgs
    : binding<com::ICoreWebView2NavigationCompletedEventArgs> {
  Result<bool> GetIsSuccess() { return getBool(this, this->vtbl->GetIsSuccess); }
};

struct ICoreWebView2ProcessFailedEventArgs : binding<com::ICoreWebView2ProcessFailedEventArgs> {
  // A kind the runtime leaves unwritten is the unknown-result error.
  Result<COREWEBVIEW2_PROCESS_FAILED_KIND> GetProcessFailedKind();
};

struct ICoreWebView2ContainsFullScreenElementChangedEventArgs
    : binding<com::ICoreWebView2ContainsFullScreenElementChangedEventArgs> {};

// -- DirectComposition --

struct iDCompositionVisual : binding<com::iDCompositionVisual> {};

struct iDCompositionTarget : binding<com::iDCompositionTarget> {
  // Takes effect with the device's next Commit.
  Result<> SetRoot(iDCompositionVisual* visual) { return call(this->vtbl->SetRoot(this, visual)); }
};

struct iDCompositionDevice : binding<com::iDCompositionDevice> {
  // With topmost true the visuals lie above the window's child windows, otherwise behind them.
  Result<w32::ComPtr<iDCompositionTarget>> CreateTargetForHwnd(HWND hwnd, bool topmost);
  Result<w32::ComPtr<iDCompositionVisual>> CreateVisual() {
    return getInterface<iDCompositionVisual>(this, this->vtbl->CreateVisual);
  }
  // Changes to targets and visuals are batched until this call. The usual order is target, visual,
  // SetRoot, then Commit.
  Result<> Commit() { return call(this->vtbl->Commit(this)); }
};

// A later interface version reached only behind its gate: the runtime version must be at least
// `minimum` and the object must answer the version's interface; otherwise the unsupported-
// capability error, and without a passing gate the object is not asked at all.
template <class Version, class Object>
Result<w32::ComPtr<Version>> behindGate(Object* object, std::string_view runtimeVersion,
                                        std::string_view minimum,
                                        w32::ComPtr<Version> (Object::*query)()) {
  // A null object gets the same answer as an old runtime, so callers need no check of their own.
  if (object == nullptr || !HasCapability(runtimeVersion, minimum)) {
    return std::unexpected(unsupportedCapabilityError());
  }
  w32::ComPtr<Version> version = (object->*query)();
  // A new enough runtime is not proof enough: the object itself may still lack the interface, and
  // an empty pointer must not pass as success.
  if (!version) return std::unexpected(unsupportedCapabilityError());
  return version;
}
// Template deduction does not turn a ComPtr into a raw pointer, hence this overload. Passing a
// settings pointer with &ICoreWebViewSettings::GetICoreWebView2Settings5 gives a ComPtr to
// ICoreWebView2Settings5, while the caller keeps its own reference.
template <class Version, class Object>
Result<w32::ComPtr<Version>> behindGate(const w32::ComPtr<Object>& object,
                                        std::string_view runtimeVersion, std::string_view minimum,
                                        w32::ComPtr<Version> (Object::*query)()) {
  return behindGate(object.get(), runtimeVersion, minimum, query);
}

// DCompositionCreateDevice2 of dcomp.dll (loaded from the system folder on first use) with no
// rendering device.
[[nodiscard]] Result<w32::ComPtr<iDCompositionDevice>> dCompositionCreateDevice2();

// Enters the main thread into COM apartment-threaded, held until the owner goes. A failure is
// only logged: webview creation later fails on its own terms.
[[nodiscard]] w32::ComApartment InitializeCOM();

}  // namespace fenro::internal::webview2::edge

#endif  // _WIN32
