/*
 * Lays out the vtables of the settings object, so that a settings call is a load from a fixed
 * position in the runtime's table. The slot macros nest: each starts with the whole list of the
 * version before it and appends its own entries. Self is replaced by the type that owns the table,
 * so one list serves several records, yet a slot of one version does not accept an object of
 * another. Order is the binary contract, and an entry inserted, dropped or moved shifts what
 * follows it.
 */
#pragma once

// The webview's settings, version by version.

#ifdef _WIN32

#include "framework/internal/webview2/pkg/edge/com_types.hpp"

namespace fenro::internal::webview2::edge::com {

// -- Settings: each record is the flat list of its version --

#define FENRO_COM_SETTINGS1_SLOTS(Self)                         \
  FENRO_COM_IUNKNOWN_SLOTS(Self)                                \
  FENRO_COM_BOOL_PROPERTY(Self, IsScriptEnabled)                \
  FENRO_COM_BOOL_PROPERTY(Self, IsWebMessageEnabled)            \
  FENRO_COM_BOOL_PROPERTY(Self, AreDefaultScriptDialogsEnabled) \
  FENRO_COM_BOOL_PROPERTY(Self, IsStatusBarEnabled)             \
  FENRO_COM_BOOL_PROPERTY(Self, AreDevToolsEnabled)             \
  FENRO_COM_BOOL_PROPERTY(Self, AreDefaultContextMenusEnabled)  \
  FENRO_COM_BOOL_PROPERTY(Self, AreHostObjectsAllowed)          \
  FENRO_COM_BOOL_PROPERTY(Self, IsZoomControlEnabled)           \
  FENRO_COM_BOOL_PROPERTY(Self, IsBuiltInErrorPageEnabled)
// The first version fills indices 0 to 20 (3 IUnknown slots plus 9 properties of 2 each), so
// GetUserAgent is 21 and PutUserAgent is 22.
#define FENRO_COM_SETTINGS2_SLOTS(Self)          \
  FENRO_COM_SETTINGS1_SLOTS(Self)                \
  ComProc<HRESULT, Self*, LPWSTR*> GetUserAgent; \
  ComProc<HRESULT, Self*, LPCWSTR> PutUserAgent;
#define FENRO_COM_SETTINGS3_SLOTS(Self) \
  FENRO_COM_SETTINGS2_SLOTS(Self)       \
  FENRO_COM_BOOL_PROPERTY(Self, AreBrowserAcceleratorKeysEnabled)
#define FENRO_COM_SETTINGS4_SLOTS(Self)                    \
  FENRO_COM_SETTINGS3_SLOTS(Self)                          \
  FENRO_COM_BOOL_PROPERTY(Self, IsPasswordAutosaveEnabled) \
  FENRO_COM_BOOL_PROPERTY(Self, IsGeneralAutofillEnabled)
#define FENRO_COM_SETTINGS5_SLOTS(Self) \
  FENRO_COM_SETTINGS4_SLOTS(Self)       \
  FENRO_COM_BOOL_PROPERTY(Self, IsPinchZoomEnabled)
// From 23 slots in the second version the count grows to 25, 29 and 31, and ends here at 33.
#define FENRO_COM_SETTINGS6_SLOTS(Self) \
  FENRO_COM_SETTINGS5_SLOTS(Self)       \
  FENRO_COM_BOOL_PROPERTY(Self, IsSwipeNavigationEnabled)

struct _ICoreWebViewSettingsVtbl {
  FENRO_COM_SETTINGS6_SLOTS(ICoreWebViewSettings)
};
struct ICoreWebViewSettings {
  const _ICoreWebViewSettingsVtbl* vtbl;
};
struct ICoreWebView2Settings2Vtbl {
  FENRO_COM_SETTINGS2_SLOTS(ICoreWebView2Settings2)
};
struct ICoreWebView2Settings2 {
  const ICoreWebView2Settings2Vtbl* vtbl;
};
struct ICoreWebView2Settings3Vtbl {
  FENRO_COM_SETTINGS3_SLOTS(ICoreWebView2Settings3)
};
struct ICoreWebView2Settings3 {
  const ICoreWebView2Settings3Vtbl* vtbl;
};
struct ICoreWebView2Settings4Vtbl {
  FENRO_COM_SETTINGS4_SLOTS(ICoreWebView2Settings4)
};
struct ICoreWebView2Settings4 {
  const ICoreWebView2Settings4Vtbl* vtbl;
};
struct ICoreWebView2Settings5Vtbl {
  FENRO_COM_SETTINGS5_SLOTS(ICoreWebView2Settings5)
};
struct ICoreWebView2Settings5 {
  const ICoreWebView2Settings5Vtbl* vtbl;
};
struct ICoreWebView2Settings6Vtbl {
  FENRO_COM_SETTINGS6_SLOTS(ICoreWebView2Settings6)
};
struct ICoreWebView2Settings6 {
  const ICoreWebView2Settings6Vtbl* vtbl;
};
struct ICoreWebView2Settings9Vtbl {
  FENRO_COM_SETTINGS6_SLOTS(ICoreWebView2Settings9)
  ComProc<HRESULT, ICoreWebView2Settings9*, std::uint32_t*> GetHiddenPdfToolbarItems;
  // Index 34, straight after its getter at 33; the value is a plain unsigned word, not a BOOL.
  ComProc<HRESULT, ICoreWebView2Settings9*, std::uint32_t> PutHiddenPdfToolbarItems;
  // Takes 35 and 36, which leaves 37 and 38 for the last property and 39 slots in total.
  FENRO_COM_BOOL_PROPERTY(ICoreWebView2Settings9, IsReputationCheckingRequired)
  FENRO_COM_BOOL_PROPERTY(ICoreWebView2Settings9, IsNonClientRegionSupportEnabled)
};
struct ICoreWebView2Settings9 {
  const ICoreWebView2Settings9Vtbl* vtbl;
};

}  // namespace fenro::internal::webview2::edge::com

#endif  // _WIN32
