/*
 * Mirrors the binary layout of the WebView2 context menu interfaces, so that a handler can call
 * them through vtbl without the SDK header. The event arguments lead to the clicked target and to
 * the item collection, which can be edited in place before the menu appears. A handler can instead
 * draw its own menu and report the choice back through the arguments. Calls are resolved by slot
 * position, so the order of the members is the contract.
 */
#pragma once

// The page's context menu as the webview offers it before showing it: the request's arguments,
// what was clicked, the menu's items and each item.

#ifdef _WIN32

#include "framework/internal/webview2/pkg/edge/com_types.hpp"

namespace fenro::internal::webview2::edge::com {

// -- Context menus --

struct ICoreWebView2ContextMenuRequestedEventArgsVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2ContextMenuRequestedEventArgs)
  ComProc<HRESULT, ICoreWebView2ContextMenuRequestedEventArgs*,
          ICoreWebView2ContextMenuItemCollection**>
      GetMenuItems;
  ComProc<HRESULT, ICoreWebView2ContextMenuRequestedEventArgs*, ICoreWebView2ContextMenuTarget**>
      GetContextMenuTarget;
  ComProc<HRESULT, ICoreWebView2ContextMenuRequestedEventArgs*, POINT*> GetLocation;
  // Takes the value an item reports from GetCommandId. The setter comes before the getter here;
  // swapping the two would make the callee treat a plain integer as an address to write to.
  ComProc<HRESULT, ICoreWebView2ContextMenuRequestedEventArgs*, std::int32_t> PutSelectedCommandId;
  ComProc<HRESULT, ICoreWebView2ContextMenuRequestedEventArgs*, std::int32_t*> GetSelectedCommandId;
  ComProc<HRESULT, ICoreWebView2ContextMenuRequestedEventArgs*, BOOL> PutHandled;
  ComProc<HRESULT, ICoreWebView2ContextMenuRequestedEventArgs*, BOOL*> GetHandled;
  // A deferral keeps the request open after the handler returns, which a menu drawn asynchronously
  // needs; it must be completed and then released.
  ComProc<HRESULT, ICoreWebView2ContextMenuRequestedEventArgs*, ICoreWebView2Deferral**>
      GetDeferral;
};
struct ICoreWebView2ContextMenuRequestedEventArgs {
  const ICoreWebView2ContextMenuRequestedEventArgsVtbl* vtbl;
};

struct ICoreWebView2ContextMenuTargetVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2ContextMenuTarget)
  ComProc<HRESULT, ICoreWebView2ContextMenuTarget*, COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND*> GetKind;
  ComProc<HRESULT, ICoreWebView2ContextMenuTarget*, BOOL*> GetIsEditable;
  ComProc<HRESULT, ICoreWebView2ContextMenuTarget*, BOOL*> GetIsRequestedForMainFrame;
  // Strings returned through LPWSTR* are allocated by the callee, and the caller frees them with
  // CoTaskMemFree.
  ComProc<HRESULT, ICoreWebView2ContextMenuTarget*, LPWSTR*> GetPageUri;
  ComProc<HRESULT, ICoreWebView2ContextMenuTarget*, LPWSTR*> GetFrameUri;
  // Link, link text, source and selection are optional, so each has a flag slot directly before
  // its value slot.
  ComProc<HRESULT, ICoreWebView2ContextMenuTarget*, BOOL*> GetHasLinkUri;
  ComProc<HRESULT, ICoreWebView2ContextMenuTarget*, LPWSTR*> GetLinkUri;
  ComProc<HRESULT, ICoreWebView2ContextMenuTarget*, BOOL*> GetHasLinkText;
  ComProc<HRESULT, ICoreWebView2ContextMenuTarget*, LPWSTR*> GetLinkText;
  ComProc<HRESULT, ICoreWebView2ContextMenuTarget*, BOOL*> GetHasSourceUri;
  ComProc<HRESULT, ICoreWebView2ContextMenuTarget*, LPWSTR*> GetSourceUri;
  ComProc<HRESULT, ICoreWebView2ContextMenuTarget*, BOOL*> GetHasSelection;
  ComProc<HRESULT, ICoreWebView2ContextMenuTarget*, LPWSTR*> GetSelectionText;
};
struct ICoreWebView2ContextMenuTarget {
  const ICoreWebView2ContextMenuTargetVtbl* vtbl;
};

struct ICoreWebView2ContextMenuItemCollectionVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2ContextMenuItemCollection)
  ComProc<HRESULT, ICoreWebView2ContextMenuItemCollection*, std::uint32_t*> GetCount;
  ComProc<HRESULT, ICoreWebView2ContextMenuItemCollection*, std::uint32_t,
          ICoreWebView2ContextMenuItem**>
      GetValueAtIndex;
  // Later items move down by one: after removing index 0 of three items, the old index 1 is index
  // 0 and the count is 2. A loop that removes while walking should therefore run from the last
  // index to the first.
  ComProc<HRESULT, ICoreWebView2ContextMenuItemCollection*, std::uint32_t> RemoveValueAtIndex;
  // The item is passed in as a plain pointer, unlike the out pointer of GetValueAtIndex. An index
  // equal to the count appends.
  ComProc<HRESULT, ICoreWebView2ContextMenuItemCollection*, std::uint32_t,
          ICoreWebView2ContextMenuItem*>
      InsertValueAtIndex;
};
struct ICoreWebView2ContextMenuItemCollection {
  const ICoreWebView2ContextMenuItemCollectionVtbl* vtbl;
};

// The selection of one of the program's own items reaches the handler with the item as sender and
// no arguments of its own.
struct ICoreWebView2ContextMenuItemVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2ContextMenuItem)
  ComProc<HRESULT, ICoreWebView2ContextMenuItem*, LPWSTR*> GetName;
  ComProc<HRESULT, ICoreWebView2ContextMenuItem*, LPWSTR*> GetLabel;
  ComProc<HRESULT, ICoreWebView2ContextMenuItem*, std::int32_t*> GetCommandId;
  ComProc<HRESULT, ICoreWebView2ContextMenuItem*, LPWSTR*> GetShortcutKeyDescription;
  // The stream comes back as a counted reference, which the caller releases.
  ComProc<HRESULT, ICoreWebView2ContextMenuItem*, IStream**> GetIcon;
  ComProc<HRESULT, ICoreWebView2ContextMenuItem*, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND*> GetKind;
  // These two properties also have the setter slot before the getter slot, hence the separate
  // macro.
  FENRO_COM_BOOL_PROPERTY_PUT_FIRST(ICoreWebView2ContextMenuItem, IsEnabled)
  FENRO_COM_BOOL_PROPERTY_PUT_FIRST(ICoreWebView2ContextMenuItem, IsChecked)
  ComProc<HRESULT, ICoreWebView2ContextMenuItem*, ICoreWebView2ContextMenuItemCollection**>
      GetChildren;
  FENRO_COM_EVENT_SLOTS(ICoreWebView2ContextMenuItem, CustomItemSelected, IUnknown)
};
struct ICoreWebView2ContextMenuItem {
  const ICoreWebView2ContextMenuItemVtbl* vtbl;
};

}  // namespace fenro::internal::webview2::edge::com

#endif  // _WIN32
