/*
 * Defines the callback objects that the program implements and the runtime calls. Every handler
 * has the same table shape, IUnknown's three slots and then Invoke, so one template covers them
 * all and a macro stamps out a named record with its interface identifier. The program passes such
 * an object to an asynchronous call or an event's add slot, and the runtime later calls Invoke on
 * it.
 */
#pragma once

// The handler records the program serves to the runtime.

#ifdef _WIN32

#include "framework/internal/webview2/pkg/edge/com_types.hpp"

namespace fenro::internal::webview2::edge::com {

// -- Handlers the program serves: IUnknown's three slots, then Invoke --

template <class Self, class First, class Second>
struct HandlerVtbl {
  // Invoke therefore always lands on slot 3. Only its two argument types vary, and they must match
  // what the runtime passes, because nothing checks them across the binary boundary.
  FENRO_COM_IUNKNOWN_SLOTS(Self)
  ComProc<HRESULT, Self*, First, Second> Invoke;
};

// Each handler record names its own interface identifier, which its objects answer for.
#define FENRO_COM_HANDLER(Name, First, Second)         \
  using Name##Vtbl = HandlerVtbl<Name, First, Second>; \
  struct Name {                                        \
    static constexpr const GUID& kIID = IID_##Name;    \
    const Name##Vtbl* vtbl;                            \
  };

// Completion handlers take an HRESULT first, which should be tested before the result is used;
// event handlers take the sender first. Interface and string arguments are borrowed for the
// duration of the call, so AddRef or copy what must outlive it. A sender may be typed as an older
// version than the one that declares the event: the rasterization-scale handler gets a plain
// controller and needs QueryInterface to reach the scale getter in the third version.
FENRO_COM_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                  ICoreWebView2Environment*)
FENRO_COM_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                  ICoreWebView2Controller*)
FENRO_COM_HANDLER(ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler, HRESULT,
                  ICoreWebView2CompositionController*)
FENRO_COM_HANDLER(ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                  ICoreWebView2WebMessageReceivedEventArgs*)
FENRO_COM_HANDLER(ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                  ICoreWebView2PermissionRequestedEventArgs*)
FENRO_COM_HANDLER(ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                  ICoreWebView2WebResourceRequestedEventArgs*)
FENRO_COM_HANDLER(ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, IUnknown*)
FENRO_COM_HANDLER(ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                  ICoreWebView2NavigationCompletedEventArgs*)
FENRO_COM_HANDLER(ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                  ICoreWebView2ProcessFailedEventArgs*)
FENRO_COM_HANDLER(ICoreWebView2ContainsFullScreenElementChangedEventHandler, ICoreWebView2*,
                  ICoreWebView2ContainsFullScreenElementChangedEventArgs*)
FENRO_COM_HANDLER(ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                  ICoreWebView2AcceleratorKeyPressedEventArgs*)
FENRO_COM_HANDLER(ICoreWebView2MoveFocusRequestedEventHandler, ICoreWebView2Controller*,
                  ICoreWebView2MoveFocusRequestedEventArgs*)
FENRO_COM_HANDLER(ICoreWebView2CursorChangedEventHandler, ICoreWebView2CompositionController*,
                  IUnknown*)
FENRO_COM_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                  LPCWSTR)
FENRO_COM_HANDLER(ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR)
FENRO_COM_HANDLER(ICoreWebView2RasterizationScaleChangedEventHandler, ICoreWebView2Controller*,
                  IUnknown*)
FENRO_COM_HANDLER(ICoreWebView2GetCookiesCompletedHandler, HRESULT, ICoreWebView2CookieList*)
FENRO_COM_HANDLER(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, HRESULT, LPCWSTR)
FENRO_COM_HANDLER(ICoreWebView2DevToolsProtocolEventReceivedEventHandler, ICoreWebView2*,
                  ICoreWebView2DevToolsProtocolEventReceivedEventArgs*)

#undef FENRO_COM_HANDLER

}  // namespace fenro::internal::webview2::edge::com

#endif  // _WIN32
