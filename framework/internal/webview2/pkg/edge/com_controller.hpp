/*
 * Lays out the function tables of two COM controller families, so that a call loads a slot through
 * vtbl and passes the object itself as the first argument. The slot lists are macros over Self: a
 * later version repeats the earlier slots in the same order, typed for its own pointer, and then
 * appends its own. Order and signature are the binary contract with the runtime, so inserting,
 * dropping or moving one slot makes the slots after it reach the wrong function. The two families
 * share only the IUnknown slots, and going from one to the other takes QueryInterface, not a cast.
 */
#pragma once

// The controllers that host a webview in a window: the window-hosted one and the composition one.

#ifdef _WIN32

#include "framework/internal/webview2/pkg/edge/com_types.hpp"

namespace fenro::internal::webview2::edge::com {

// -- Controller --

#define FENRO_COM_CONTROLLER_SLOTS(Self)                                                       \
  FENRO_COM_IUNKNOWN_SLOTS(Self)                                                               \
  ComProc<HRESULT, Self*, BOOL*> GetIsVisible;                                                 \
  ComProc<HRESULT, Self*, BOOL> PutIsVisible;                                                  \
  ComProc<HRESULT, Self*, Rect*> GetBounds;                                                    \
  ComProc<HRESULT, Self*, Rect> PutBounds;                                                     \
  ComProc<HRESULT, Self*, double*> GetZoomFactor;                                              \
  ComProc<HRESULT, Self*, double> PutZoomFactor;                                               \
  FENRO_COM_EVENT_SLOTS(Self, ZoomFactorChanged, IUnknown)                                     \
  ComProc<HRESULT, Self*, Rect, double> SetBoundsAndZoomFactor;                                \
  ComProc<HRESULT, Self*, COREWEBVIEW2_MOVE_FOCUS_REASON> MoveFocus;                           \
  FENRO_COM_EVENT_SLOTS(Self, MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler) \
  FENRO_COM_EVENT_SLOTS(Self, GotFocus, IUnknown)                                              \
  FENRO_COM_EVENT_SLOTS(Self, LostFocus, IUnknown)                                             \
  FENRO_COM_EVENT_SLOTS(Self, AcceleratorKeyPressed,                                           \
                        ICoreWebView2AcceleratorKeyPressedEventHandler)                        \
  ComProc<HRESULT, Self*, HWND*> GetParentWindow;                                              \
  ComProc<HRESULT, Self*, HWND> PutParentWindow;                                               \
  ComProc<HRESULT, Self*> NotifyParentWindowPositionChanged;                                   \
  ComProc<HRESULT, Self*> Close;                                                               \
  ComProc<HRESULT, Self*, ICoreWebView2**> GetCoreWebView2;

// Continues the first version's list. That list ends with GetCoreWebView2 at slot 25, counting
// from 0 with three IUnknown slots and two slots for each event, so the two colour slots land on
// 26 and 27.
#define FENRO_COM_CONTROLLER2_SLOTS(Self)                                 \
  FENRO_COM_CONTROLLER_SLOTS(Self)                                        \
  ComProc<HRESULT, Self*, COREWEBVIEW2_COLOR*> GetDefaultBackgroundColor; \
  ComProc<HRESULT, Self*, COREWEBVIEW2_COLOR> PutDefaultBackgroundColor;

// Nests the second version's list, which puts these slots at 28 to 35. An object that answers only
// for an older interface has no such entries, so obtain this version through QueryInterface before
// calling them.
#define FENRO_COM_CONTROLLER3_SLOTS(Self)                                   \
  FENRO_COM_CONTROLLER2_SLOTS(Self)                                         \
  ComProc<HRESULT, Self*, double*> GetRasterizationScale;                   \
  ComProc<HRESULT, Self*, double> PutRasterizationScale;                    \
  ComProc<HRESULT, Self*, BOOL*> GetShouldDetectMonitorScaleChanges;        \
  ComProc<HRESULT, Self*, BOOL> PutShouldDetectMonitorScaleChanges;         \
  FENRO_COM_EVENT_SLOTS(Self, RasterizationScaleChanged,                    \
                        ICoreWebView2RasterizationScaleChangedEventHandler) \
  ComProc<HRESULT, Self*, COREWEBVIEW2_BOUNDS_MODE*> GetBoundsMode;         \
  ComProc<HRESULT, Self*, COREWEBVIEW2_BOUNDS_MODE> PutBoundsMode;

struct _ICoreWebView2ControllerVtbl {
  FENRO_COM_CONTROLLER_SLOTS(ICoreWebView2Controller)
};
// Mirrors the start of a COM object in memory, where the table pointer comes first. A virtual
// function or a field ahead of vtbl would break that layout. Objects are reached by pointer and
// given up through the Release slot, not with delete.
struct ICoreWebView2Controller {
  const _ICoreWebView2ControllerVtbl* vtbl;
};

struct _ICoreWebView2Controller2Vtbl {
  FENRO_COM_CONTROLLER2_SLOTS(ICoreWebView2Controller2)
};
struct ICoreWebView2Controller2 {
  const _ICoreWebView2Controller2Vtbl* vtbl;
};

struct ICoreWebView2Controller3Vtbl {
  FENRO_COM_CONTROLLER3_SLOTS(ICoreWebView2Controller3)
};
struct ICoreWebView2Controller3 {
  const ICoreWebView2Controller3Vtbl* vtbl;
};

// The third version's slots come first and unchanged, so the external-drop pair takes slots 36 and
// 37.
struct ICoreWebView2Controller4Vtbl {
  FENRO_COM_CONTROLLER3_SLOTS(ICoreWebView2Controller4)
  ComProc<HRESULT, ICoreWebView2Controller4*, BOOL*> GetAllowExternalDrop;
  ComProc<HRESULT, ICoreWebView2Controller4*, BOOL> PutAllowExternalDrop;
};
struct ICoreWebView2Controller4 {
  const ICoreWebView2Controller4Vtbl* vtbl;
};

// -- Composition controller --

#define FENRO_COM_COMPOSITION_CONTROLLER_SLOTS(Self)                                            \
  FENRO_COM_IUNKNOWN_SLOTS(Self)                                                                \
  ComProc<HRESULT, Self*, IUnknown**> GetRootVisualTarget;                                      \
  ComProc<HRESULT, Self*, IUnknown*> PutRootVisualTarget;                                       \
  ComProc<HRESULT, Self*, COREWEBVIEW2_MOUSE_EVENT_KIND, COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS, \
          std::uint32_t, POINT>                                                                 \
      SendMouseInput;                                                                           \
  ComProc<HRESULT, Self*, std::uint32_t, IUnknown*> SendPointerInput;                           \
  ComProc<HRESULT, Self*, HCURSOR*> GetCursor;                                                  \
  ComProc<HRESULT, Self*, std::uint32_t*> GetSystemCursorId;                                    \
  FENRO_COM_EVENT_SLOTS(Self, CursorChanged, ICoreWebView2CursorChangedEventHandler)

// Starts again from IUnknown: slot 3 here is GetRootVisualTarget, where the controller tables have
// GetIsVisible. Reinterpreting one pointer as the other would therefore call an unrelated
// function.
struct ICoreWebView2CompositionControllerVtbl {
  FENRO_COM_COMPOSITION_CONTROLLER_SLOTS(ICoreWebView2CompositionController)
};
struct ICoreWebView2CompositionController {
  const ICoreWebView2CompositionControllerVtbl* vtbl;
};

// The slots of the second and third versions are written out here before the fourth's own. The
// first version ends at slot 10, so GetUIAProvider is 11, the four drag calls are 12 to 15, and
// the non-client region slots run from 16 to 19.
struct ICoreWebView2CompositionController4Vtbl {
  FENRO_COM_COMPOSITION_CONTROLLER_SLOTS(ICoreWebView2CompositionController4)
  ComProc<HRESULT, ICoreWebView2CompositionController4*, IUnknown**> GetUIAProvider;
  // The drag calls have nearly the shape of OLE's IDropTarget: key state, point, then an effect
  // that the caller fills in with what is allowed and reads back as what was chosen.
  ComProc<HRESULT, ICoreWebView2CompositionController4*, ::IDataObject*, DWORD, POINT, DWORD*>
      DragEnter;
  // Takes no data because it ends a drag that left without a drop; a drag that lands ends with
  // Drop instead.
  ComProc<HRESULT, ICoreWebView2CompositionController4*> DragLeave;
  ComProc<HRESULT, ICoreWebView2CompositionController4*, DWORD, POINT, DWORD*> DragOver;
  ComProc<HRESULT, ICoreWebView2CompositionController4*, ::IDataObject*, DWORD, POINT, DWORD*> Drop;
  ComProc<HRESULT, ICoreWebView2CompositionController4*, POINT,
          COREWEBVIEW2_NON_CLIENT_REGION_KIND*>
      GetNonClientRegionAtPoint;
  // The reverse of GetNonClientRegionAtPoint: a kind goes in and its region comes out. The result
  // is typed as IUnknown, so the caller has to query it for a usable interface.
  ComProc<HRESULT, ICoreWebView2CompositionController4*, COREWEBVIEW2_NON_CLIENT_REGION_KIND,
          IUnknown**>
      QueryNonClientRegion;
  FENRO_COM_EVENT_SLOTS(ICoreWebView2CompositionController4, NonClientRegionChanged, IUnknown)
};
struct ICoreWebView2CompositionController4 {
  const ICoreWebView2CompositionController4Vtbl* vtbl;
};

}  // namespace fenro::internal::webview2::edge::com

#endif  // _WIN32
