/*
 * Describes the webview's vtables, up to the eleventh version of the interface, and the objects
 * through which DevTools protocol events arrive. Each version's macro repeats the list before it,
 * so a later table begins with the same slots as an earlier one and differs only in the object
 * type. A caller gets a later version through QueryInterface and then calls through the matching
 * record. For protocol events it asks the webview for a receiver by event name, adds a handler
 * there, and reads the parameters from the event's arguments. The assertions pin slot positions at
 * compile time.
 */
#pragma once

// The webview itself (each version's record is the flat list of its slots) and the DevTools
// protocol's event receiver.

#ifdef _WIN32

#include <cstddef>

#include "framework/internal/webview2/pkg/edge/com_types.hpp"

namespace fenro::internal::webview2::edge::com {

// -- Webview --

#define FENRO_COM_ICOREWEBVIEW2_SLOTS(Self)                                                        \
  FENRO_COM_IUNKNOWN_SLOTS(Self)                                                                   \
  ComProc<HRESULT, Self*, ICoreWebViewSettings**> GetSettings;                                     \
  ComProc<HRESULT, Self*, LPWSTR*> GetSource;                                                      \
  ComProc<HRESULT, Self*, LPCWSTR> Navigate;                                                       \
  ComProc<HRESULT, Self*, LPCWSTR> NavigateToString;                                               \
  FENRO_COM_EVENT_SLOTS(Self, NavigationStarting, ICoreWebView2NavigationStartingEventHandler)     \
  FENRO_COM_EVENT_SLOTS(Self, ContentLoading, IUnknown)                                            \
  FENRO_COM_EVENT_SLOTS(Self, SourceChanged, IUnknown)                                             \
  FENRO_COM_EVENT_SLOTS(Self, HistoryChanged, IUnknown)                                            \
  FENRO_COM_EVENT_SLOTS(Self, NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)   \
  FENRO_COM_EVENT_SLOTS(Self, FrameNavigationStarting,                                             \
                        ICoreWebView2NavigationStartingEventHandler)                               \
  FENRO_COM_EVENT_SLOTS(Self, FrameNavigationCompleted,                                            \
                        ICoreWebView2NavigationCompletedEventHandler)                              \
  FENRO_COM_EVENT_SLOTS(Self, ScriptDialogOpening, IUnknown)                                       \
  FENRO_COM_EVENT_SLOTS(Self, PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)   \
  FENRO_COM_EVENT_SLOTS(Self, ProcessFailed, ICoreWebView2ProcessFailedEventHandler)               \
  ComProc<HRESULT, Self*, LPCWSTR,                                                                 \
          ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*>                       \
      AddScriptToExecuteOnDocumentCreated;                                                         \
  ComProc<HRESULT, Self*, LPCWSTR> RemoveScriptToExecuteOnDocumentCreated;                         \
  ComProc<HRESULT, Self*, LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*> ExecuteScript;     \
  ComProc<HRESULT, Self*, std::uint32_t, IStream*, IUnknown*> CapturePreview;                      \
  ComProc<HRESULT, Self*> Reload;                                                                  \
  ComProc<HRESULT, Self*, LPCWSTR> PostWebMessageAsJSON;                                           \
  ComProc<HRESULT, Self*, LPCWSTR> PostWebMessageAsString;                                         \
  FENRO_COM_EVENT_SLOTS(Self, WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)     \
  ComProc<HRESULT, Self*, LPCWSTR, LPCWSTR,                                                        \
          ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*>                                \
      CallDevToolsProtocolMethod;                                                                  \
  ComProc<HRESULT, Self*, std::uint32_t*> GetBrowserProcessID;                                     \
  ComProc<HRESULT, Self*, BOOL*> GetCanGoBack;                                                     \
  ComProc<HRESULT, Self*, BOOL*> GetCanGoForward;                                                  \
  ComProc<HRESULT, Self*> GoBack;                                                                  \
  ComProc<HRESULT, Self*> GoForward;                                                               \
  ComProc<HRESULT, Self*, LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**>                   \
      GetDevToolsProtocolEventReceiver;                                                            \
  ComProc<HRESULT, Self*> Stop;                                                                    \
  FENRO_COM_EVENT_SLOTS(Self, NewWindowRequested, IUnknown)                                        \
  FENRO_COM_EVENT_SLOTS(Self, DocumentTitleChanged, IUnknown)                                      \
  ComProc<HRESULT, Self*, LPWSTR*> GetDocumentTitle;                                               \
  ComProc<HRESULT, Self*, LPCWSTR, VARIANT*> AddHostObjectToScript;                                \
  ComProc<HRESULT, Self*, LPCWSTR> RemoveHostObjectFromScript;                                     \
  ComProc<HRESULT, Self*> OpenDevToolsWindow;                                                      \
  FENRO_COM_EVENT_SLOTS(Self, ContainsFullScreenElementChanged,                                    \
                        ICoreWebView2ContainsFullScreenElementChangedEventHandler)                 \
  ComProc<HRESULT, Self*, BOOL*> GetContainsFullScreenElement;                                     \
  FENRO_COM_EVENT_SLOTS(Self, WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler) \
  ComProc<HRESULT, Self*, LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>                              \
      AddWebResourceRequestedFilter;                                                               \
  ComProc<HRESULT, Self*, LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>                              \
      RemoveWebResourceRequestedFilter;                                                            \
  FENRO_COM_EVENT_SLOTS(Self, WindowCloseRequested, IUnknown)

// The first version ends at index 60, so this part starts at 61: two slots for the response event,
// 63 for the navigation with a request, 64 and 65 for DomContentLoaded, then the two getters at 66
// and 67. That makes 68 slots.
#define FENRO_COM_ICOREWEBVIEW2_2_SLOTS(Self)                                               \
  FENRO_COM_ICOREWEBVIEW2_SLOTS(Self)                                                       \
  FENRO_COM_EVENT_SLOTS(Self, WebResourceResponseReceived, IUnknown)                        \
  ComProc<HRESULT, Self*, ICoreWebView2WebResourceRequest*> NavigateWithWebResourceRequest; \
  FENRO_COM_EVENT_SLOTS(Self, DomContentLoaded, IUnknown)                                   \
  ComProc<HRESULT, Self*, ICoreWebView2CookieManager**> GetCookieManager;                   \
  ComProc<HRESULT, Self*, ICoreWebView2Environment**> GetEnvironment;

// 61 slots. An event takes two of them, Add and then Remove, so a forgotten event moves what
// follows by two.
struct iCoreWebView2Vtbl {
  FENRO_COM_ICOREWEBVIEW2_SLOTS(ICoreWebView2)
};
// Holds nothing but the table pointer, so a webview pointer received from the runtime is used as
// it is. Instances belong to the runtime and are released, never deleted.
struct ICoreWebView2 {
  const iCoreWebView2Vtbl* vtbl;
};

// Its first 61 entries match the table above in order, but take an ICoreWebView2_2 pointer. An
// object known only as ICoreWebView2 has to be queried first, as its table may end before the
// added slots.
struct iCoreWebView2_2Vtbl {
  FENRO_COM_ICOREWEBVIEW2_2_SLOTS(ICoreWebView2_2)
};
struct ICoreWebView2_2 {
  const iCoreWebView2_2Vtbl* vtbl;
};

// Adds indices 68 to 72 and brings the total to 73, the number from which the position of the
// eleventh version's methods is worked out.
#define FENRO_COM_ICOREWEBVIEW2_3_SLOTS(Self)                                       \
  FENRO_COM_ICOREWEBVIEW2_2_SLOTS(Self)                                             \
  ComProc<HRESULT, Self*, IUnknown*> TrySuspend;                                    \
  ComProc<HRESULT, Self*> Resume;                                                   \
  ComProc<HRESULT, Self*, BOOL*> GetIsSuspended;                                    \
  ComProc<HRESULT, Self*, LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND> \
      SetVirtualHostNameToFolderMapping;                                            \
  ComProc<HRESULT, Self*, LPCWSTR> ClearVirtualHostNameToFolderMapping;

// The setter of the host name mapping is index 71 here and its counterpart that clears it is 72,
// the last slot.
struct iCoreWebView2_3Vtbl {
  FENRO_COM_ICOREWEBVIEW2_3_SLOTS(ICoreWebView2_3)
};
// Not derived from ICoreWebView2_2, although the table extends that one. Inheritance would let an
// older pointer be cast down without asking the object whether it has the newer slots.
struct ICoreWebView2_3 {
  const iCoreWebView2_3Vtbl* vtbl;
};

// The fourth to tenth versions add 26 slots that nothing here calls; they only keep the position
// of the eleventh version's methods.
struct iCoreWebView2_11Vtbl {
  // Fills 0 to 72. The array after it holds 26 function pointers in place, with no header or
  // padding, and so covers 73 to 98.
  FENRO_COM_ICOREWEBVIEW2_3_SLOTS(ICoreWebView2_11)
  ComProc<HRESULT, ICoreWebView2_11*> Versions4To10[26];
  // Index 99, from 73 + 26. It takes one string more than CallDevToolsProtocolMethod, the session,
  // which comes first; all three are LPCWSTR, so a wrong order is not caught by the compiler.
  ComProc<HRESULT, ICoreWebView2_11*, LPCWSTR, LPCWSTR, LPCWSTR,
          ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*>
      CallDevToolsProtocolMethodForSession;
  // Indices 100 and 101. The handler is typed as plain IUnknown, so the compiler does not check
  // that the object passed really implements the context menu handler; its table must have the
  // Invoke slot the runtime calls.
  FENRO_COM_EVENT_SLOTS(ICoreWebView2_11, ContextMenuRequested, IUnknown)
};
// To be used only on a pointer that was obtained with IID_ICoreWebView2_11: on an older object the
// slots from 73 on could lie beyond the end of the real table.
struct ICoreWebView2_11 {
  const iCoreWebView2_11Vtbl* vtbl;
};
// The published positions that code calling by slot number relies on.
static_assert(offsetof(iCoreWebView2_2Vtbl, AddWebResourceResponseReceived) / sizeof(void*) == 61);
// 73 inherited slots, 26 placeholders and one session method come before it, which gives 100.
// Dividing by the pointer size makes the check hold for 32-bit and 64-bit builds alike.
static_assert(offsetof(iCoreWebView2_11Vtbl, AddContextMenuRequested) / sizeof(void*) == 100);
// The last index is 101, so the size is 102 pointers. This also catches a slot added after the
// context menu event, which the check above would miss.
static_assert(sizeof(iCoreWebView2_11Vtbl) / sizeof(void*) == 102);

// -- DevTools protocol events --

struct ICoreWebView2DevToolsProtocolEventReceiverVtbl {
  // The common slots come first, so adding a handler is index 3 and removing it is index 4, five
  // slots in all.
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2DevToolsProtocolEventReceiver)
  FENRO_COM_EVENT_SLOTS(ICoreWebView2DevToolsProtocolEventReceiver, DevToolsProtocolEventReceived,
                        ICoreWebView2DevToolsProtocolEventReceivedEventHandler)
};
// Stands for one protocol event, chosen by the name given to GetDevToolsProtocolEventReceiver, so
// listening to two events takes two receivers. The token from Add is valid only on the receiver
// that issued it.
struct ICoreWebView2DevToolsProtocolEventReceiver {
  const ICoreWebView2DevToolsProtocolEventReceiverVtbl* vtbl;
};

// The getter is index 3. It returns text that the runtime allocated and the caller must free;
// getText in comcall.hpp does both through takeText.
#define FENRO_COM_DEVTOOLS_EVENT_ARGS_SLOTS(Self) \
  FENRO_COM_IUNKNOWN_SLOTS(Self)                  \
  ComProc<HRESULT, Self*, LPWSTR*> GetParameterObjectAsJson;

// Four slots, with no way to tell which session an event came from.
struct ICoreWebView2DevToolsProtocolEventReceivedEventArgsVtbl {
  FENRO_COM_DEVTOOLS_EVENT_ARGS_SLOTS(ICoreWebView2DevToolsProtocolEventReceivedEventArgs)
};
// Arguments are lent to the handler for the length of the call. Code that keeps them longer has to
// take a reference of its own, which is what retain in comcall.hpp does.
struct ICoreWebView2DevToolsProtocolEventReceivedEventArgs {
  const ICoreWebView2DevToolsProtocolEventReceivedEventArgsVtbl* vtbl;
};
// The same four slots plus the session getter at index 4; its text is owned by the caller in the
// same way.
struct ICoreWebView2DevToolsProtocolEventReceivedEventArgs2Vtbl {
  FENRO_COM_DEVTOOLS_EVENT_ARGS_SLOTS(ICoreWebView2DevToolsProtocolEventReceivedEventArgs2)
  ComProc<HRESULT, ICoreWebView2DevToolsProtocolEventReceivedEventArgs2*, LPWSTR*> GetSessionId;
};
// Reached from the plain arguments by QueryInterface with its own identifier. An older runtime may
// lack it, so an empty result has to be handled before GetSessionId is called.
struct ICoreWebView2DevToolsProtocolEventReceivedEventArgs2 {
  const ICoreWebView2DevToolsProtocolEventReceivedEventArgs2Vtbl* vtbl;
};

}  // namespace fenro::internal::webview2::edge::com

#endif  // _WIN32
