/*
 * Lays out the COM function tables of three DirectComposition interfaces by hand, so a call goes
 * through vtbl by slot position. The device creates a target for a window and a visual, SetRoot
 * attaches the visual to the target, and Commit submits the pending changes.
 */
#pragma once

// The DirectComposition device, target and visual, as far as composition hosting needs them.

#ifdef _WIN32

#include "framework/internal/webview2/pkg/edge/com_types.hpp"

namespace fenro::internal::webview2::edge::com {

// -- DirectComposition --

struct iDCompositionDeviceVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(iDCompositionDevice)
  ComProc<HRESULT, iDCompositionDevice*> Commit;
  ComProc<HRESULT, iDCompositionDevice*> WaitForCommitCompletion;
  ComProc<HRESULT, iDCompositionDevice*, void*> GetFrameStatistics;
  ComProc<HRESULT, iDCompositionDevice*, HWND, BOOL, iDCompositionTarget**> CreateTargetForHwnd;
  // Later slots of the real interface can be left off the end, but none before this one can be
  // dropped or moved.
  ComProc<HRESULT, iDCompositionDevice*, iDCompositionVisual**> CreateVisual;
};
struct iDCompositionDevice {
  const iDCompositionDeviceVtbl* vtbl;
};

struct iDCompositionTargetVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(iDCompositionTarget)
  ComProc<HRESULT, iDCompositionTarget*, iDCompositionVisual*> SetRoot;
};
struct iDCompositionTarget {
  const iDCompositionTargetVtbl* vtbl;
};

struct iDCompositionVisualVtbl {
  // No slots of its own: here a visual is only created, passed to SetRoot and reference counted.
  FENRO_COM_IUNKNOWN_SLOTS(iDCompositionVisual)
};
struct iDCompositionVisual {
  const iDCompositionVisualVtbl* vtbl;
};

}  // namespace fenro::internal::webview2::edge::com

#endif  // _WIN32
