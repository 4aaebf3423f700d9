/*
 * Describes the objects that the runtime passes to event handlers as their second argument. A
 * handler reads the event's details through the getters and, where a setter exists, answers by
 * writing back into the same object, for example by cancelling a navigation or deciding a
 * permission. The handler only borrows the pointer: keeping it after Invoke returns takes an
 * AddRef and a later Release. Strings returned through LPWSTR* belong to the caller, who frees
 * them with CoTaskMemFree.
 */
#pragma once

// The argument records of the runtime's events.

#ifdef _WIN32

#include "framework/internal/webview2/pkg/edge/com_types.hpp"

namespace fenro::internal::webview2::edge::com {

// -- Event arguments --

struct _ICoreWebView2AcceleratorKeyPressedEventArgsVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2AcceleratorKeyPressedEventArgs)
  ComProc<HRESULT, ICoreWebView2AcceleratorKeyPressedEventArgs*, COREWEBVIEW2_KEY_EVENT_KIND*>
      GetKeyEventKind;
  ComProc<HRESULT, ICoreWebView2AcceleratorKeyPressedEventArgs*, UINT*> GetVirtualKey;
  ComProc<HRESULT, ICoreWebView2AcceleratorKeyPressedEventArgs*, INT*> GetKeyEventLParam;
  ComProc<HRESULT, ICoreWebView2AcceleratorKeyPressedEventArgs*,
          internal_COREWEBVIEW2_PHYSICAL_KEY_STATUS*>
      GetPhysicalKeyStatus;
  // Handled is the handler's answer: setting it tells the runtime that the program has dealt with
  // the key, so the browser does not act on it as well.
  FENRO_COM_BOOL_PROPERTY(ICoreWebView2AcceleratorKeyPressedEventArgs, Handled)
};
struct ICoreWebView2AcceleratorKeyPressedEventArgs {
  const _ICoreWebView2AcceleratorKeyPressedEventArgsVtbl* vtbl;
};

struct _ICoreWebView2MoveFocusRequestedEventArgsVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2MoveFocusRequestedEventArgs)
  ComProc<HRESULT, ICoreWebView2MoveFocusRequestedEventArgs*, COREWEBVIEW2_MOVE_FOCUS_REASON*>
      GetReason;
  FENRO_COM_BOOL_PROPERTY(ICoreWebView2MoveFocusRequestedEventArgs, Handled)
};
// Raised when focus is about to leave the webview, for instance by tabbing past its last element.
// The reason tells the host which way to move focus.
struct ICoreWebView2MoveFocusRequestedEventArgs {
  const _ICoreWebView2MoveFocusRequestedEventArgsVtbl* vtbl;
};

struct _ICoreWebView2NavigationStartingEventArgsVtbl {
  // The navigation-starting handler declares its argument as IUnknown*, so code there has to
  // obtain this interface before it can use these slots.
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2NavigationStartingEventArgs)
  ComProc<HRESULT, ICoreWebView2NavigationStartingEventArgs*, LPWSTR*> GetUri;
  ComProc<HRESULT, ICoreWebView2NavigationStartingEventArgs*, BOOL*> GetIsUserInitiated;
  ComProc<HRESULT, ICoreWebView2NavigationStartingEventArgs*, BOOL*> GetIsRedirected;
  ComProc<HRESULT, ICoreWebView2NavigationStartingEventArgs*, ICoreWebView2HttpRequestHeaders**>
      GetRequestHeaders;
  // Cancel sits between the headers and the navigation id, so the id's slot differs from the one
  // in the completed event's table. The two argument types are not interchangeable.
  FENRO_COM_BOOL_PROPERTY(ICoreWebView2NavigationStartingEventArgs, Cancel)
  ComProc<HRESULT, ICoreWebView2NavigationStartingEventArgs*, std::uint64_t*> GetNavigationId;
};
struct ICoreWebView2NavigationStartingEventArgs {
  const _ICoreWebView2NavigationStartingEventArgsVtbl* vtbl;
};

struct _ICoreWebView2NavigationCompletedEventArgsVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2NavigationCompletedEventArgs)
  ComProc<HRESULT, ICoreWebView2NavigationCompletedEventArgs*, BOOL*> GetIsSuccess;
  ComProc<HRESULT, ICoreWebView2NavigationCompletedEventArgs*, std::uint32_t*> GetWebErrorStatus;
  // Carries the same id as the navigation's starting event, which lets a handler pair the two when
  // navigations overlap.
  ComProc<HRESULT, ICoreWebView2NavigationCompletedEventArgs*, std::uint64_t*> GetNavigationId;
};
struct ICoreWebView2NavigationCompletedEventArgs {
  const _ICoreWebView2NavigationCompletedEventArgsVtbl* vtbl;
};

struct _ICoreWebView2ProcessFailedEventArgsVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2ProcessFailedEventArgs)
  ComProc<HRESULT, ICoreWebView2ProcessFailedEventArgs*, COREWEBVIEW2_PROCESS_FAILED_KIND*>
      GetProcessFailedKind;
};
struct ICoreWebView2ProcessFailedEventArgs {
  const _ICoreWebView2ProcessFailedEventArgsVtbl* vtbl;
};

struct _ICoreWebView2ContainsFullScreenElementChangedEventArgsVtbl {
  // Has no slots of its own, so the event says only that something changed; the new state has to
  // be read from the webview that sent it.
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2ContainsFullScreenElementChangedEventArgs)
};
struct ICoreWebView2ContainsFullScreenElementChangedEventArgs {
  const _ICoreWebView2ContainsFullScreenElementChangedEventArgsVtbl* vtbl;
};

struct iCoreWebView2PermissionRequestedEventArgsVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2PermissionRequestedEventArgs)
  ComProc<HRESULT, ICoreWebView2PermissionRequestedEventArgs*, LPWSTR*> GetURI;
  ComProc<HRESULT, ICoreWebView2PermissionRequestedEventArgs*, CoreWebView2PermissionKind*>
      GetPermissionKind;
  ComProc<HRESULT, ICoreWebView2PermissionRequestedEventArgs*, BOOL*> GetIsUserInitiated;
  ComProc<HRESULT, ICoreWebView2PermissionRequestedEventArgs*, CoreWebView2PermissionState*>
      GetState;
  // Records the decision. To decide after the handler has returned, take a deferral first, call
  // PutState later and then Complete the deferral.
  ComProc<HRESULT, ICoreWebView2PermissionRequestedEventArgs*, CoreWebView2PermissionState>
      PutState;
  ComProc<HRESULT, ICoreWebView2PermissionRequestedEventArgs*, ICoreWebView2Deferral**> GetDeferral;
};
struct ICoreWebView2PermissionRequestedEventArgs {
  const iCoreWebView2PermissionRequestedEventArgsVtbl* vtbl;
};

}  // namespace fenro::internal::webview2::edge::com

#endif  // _WIN32
