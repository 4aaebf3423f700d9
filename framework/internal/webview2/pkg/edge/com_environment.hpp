/*
 * Describes the environment, the factory from which controllers, web requests, responses and
 * context-menu items are made, and the options objects that shape its creation. Controller
 * creation is asynchronous: the call takes a window and a completion handler, and the controller
 * arrives in that handler's Invoke. Later environment versions repeat the base slots first,
 * whereas the second options interface stands alone.
 */
#pragma once

// The browser environment and the options it is created with.

#ifdef _WIN32

#include <cstddef>

#include "framework/internal/webview2/pkg/edge/com_types.hpp"

namespace fenro::internal::webview2::edge::com {

// -- Environment --

#define FENRO_COM_ENVIRONMENT_SLOTS(Self)                                                      \
  FENRO_COM_IUNKNOWN_SLOTS(Self)                                                               \
  ComProc<HRESULT, Self*, HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*>    \
      CreateCoreWebView2Controller;                                                            \
  ComProc<HRESULT, Self*, IStream*, int, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**> \
      CreateWebResourceResponse;                                                               \
  ComProc<HRESULT, Self*, LPWSTR*> GetBrowserVersionString;                                    \
  FENRO_COM_EVENT_SLOTS(Self, NewBrowserVersionAvailable, IUnknown)

struct iCoreWebView2EnvironmentVtbl {
  // The base list fills slots 0 to 7: three from IUnknown, three methods and two for the event.
  // Later versions continue at slot 8.
  FENRO_COM_ENVIRONMENT_SLOTS(ICoreWebView2Environment)
};
struct ICoreWebView2Environment {
  const iCoreWebView2EnvironmentVtbl* vtbl;
};

// The options the program hands to environment creation.
struct ICoreWebView2EnvironmentOptionsVtbl {
  // Here the calls run from the runtime into the program, so each slot needs an implementation. By
  // COM convention a string returned through LPWSTR* is allocated with CoTaskMemAlloc and freed by
  // the caller, so a getter must not return a literal or its own buffer.
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2EnvironmentOptions)
  ComProc<HRESULT, ICoreWebView2EnvironmentOptions*, LPWSTR*> GetAdditionalBrowserArguments;
  ComProc<HRESULT, ICoreWebView2EnvironmentOptions*, LPCWSTR> PutAdditionalBrowserArguments;
  ComProc<HRESULT, ICoreWebView2EnvironmentOptions*, LPWSTR*> GetLanguage;
  ComProc<HRESULT, ICoreWebView2EnvironmentOptions*, LPCWSTR> PutLanguage;
  ComProc<HRESULT, ICoreWebView2EnvironmentOptions*, LPWSTR*> GetTargetCompatibleBrowserVersion;
  ComProc<HRESULT, ICoreWebView2EnvironmentOptions*, LPCWSTR> PutTargetCompatibleBrowserVersion;
  ComProc<HRESULT, ICoreWebView2EnvironmentOptions*, BOOL*>
      GetAllowSingleSignOnUsingOSPrimaryAccount;
  ComProc<HRESULT, ICoreWebView2EnvironmentOptions*, BOOL>
      PutAllowSingleSignOnUsingOSPrimaryAccount;
};
struct ICoreWebView2EnvironmentOptions {
  const ICoreWebView2EnvironmentOptionsVtbl* vtbl;
};
// Does not repeat the first options interface's slots: its getter sits at slot 3, right after
// IUnknown. An object that offers both needs a separate table pointer for each and must return the
// matching one from QueryInterface.
struct ICoreWebView2EnvironmentOptions2Vtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2EnvironmentOptions2)
  ComProc<HRESULT, ICoreWebView2EnvironmentOptions2*, BOOL*> GetExclusiveUserDataFolderAccess;
  ComProc<HRESULT, ICoreWebView2EnvironmentOptions2*, BOOL> PutExclusiveUserDataFolderAccess;
};
struct ICoreWebView2EnvironmentOptions2 {
  const ICoreWebView2EnvironmentOptions2Vtbl* vtbl;
};

// Adds slots 8 to 10. Composition hosting has its own creation call, whose handler receives a
// composition controller rather than a plain one.
struct iCoreWebView2Environment3Vtbl {
  FENRO_COM_ENVIRONMENT_SLOTS(ICoreWebView2Environment3)
  ComProc<HRESULT, ICoreWebView2Environment3*, LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
          ICoreWebView2WebResourceRequest**>
      CreateWebResourceRequest;
  ComProc<HRESULT, ICoreWebView2Environment3*, HWND,
          ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*>
      CreateCoreWebView2CompositionController;
  ComProc<HRESULT, ICoreWebView2Environment3*, IUnknown**> CreateCoreWebView2PointerInfo;
};
struct ICoreWebView2Environment3 {
  const iCoreWebView2Environment3Vtbl* vtbl;
};

// The fourth to eighth versions' slots keep the position of the ninth version's method, which
// makes the program's own context-menu items.
struct iCoreWebView2Environment9Vtbl {
  FENRO_COM_ENVIRONMENT_SLOTS(ICoreWebView2Environment9)
  ComProc<HRESULT, ICoreWebView2Environment9*, LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
          ICoreWebView2WebResourceRequest**>
      CreateWebResourceRequest;
  ComProc<HRESULT, ICoreWebView2Environment9*, HWND,
          ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*>
      CreateCoreWebView2CompositionController;
  ComProc<HRESULT, ICoreWebView2Environment9*, IUnknown**> CreateCoreWebView2PointerInfo;
  // Placeholders that only take up room, at slots 11 to 18. Their shared signature carries no
  // arguments and does not describe the real methods, so they must not be called through this
  // table.
  ComProc<HRESULT, ICoreWebView2Environment9*> Versions4To8[8];
  ComProc<HRESULT, ICoreWebView2Environment9*, LPCWSTR, IStream*,
          COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND, ICoreWebView2ContextMenuItem**>
      CreateContextMenuItem;
};
struct ICoreWebView2Environment9 {
  const iCoreWebView2Environment9Vtbl* vtbl;
};
// Pins the position at compile time: 8 base slots, 3 from the second and third versions and 8
// placeholders put the method at index 19. Dividing by the pointer size keeps the check valid for
// 32-bit and 64-bit builds.
static_assert(offsetof(iCoreWebView2Environment9Vtbl, CreateContextMenuItem) / sizeof(void*) == 19);

}  // namespace fenro::internal::webview2::edge::com

#endif  // _WIN32
