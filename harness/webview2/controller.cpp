// The controller object: bounds, visibility, zoom, focus, parent window and colour of its webview,
// and its closing; its table ends with the newest version offered.

#include <cstring>
#include <memory>
#include <utility>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {
namespace {

// Fills the controller's table of methods and backs it with view state that the controller shares:
// getters read a field from it, while setters store the new value, place the view window where the
// change bears on it, and record the call. Setters refuse a closed view first and a bad argument
// next, so a refused call leaves the state as it was. The constructor builds the newest table
// whole and then cuts it to the versions in its mask, which also decides the interface ids
// answered. Letting the controller go closes the view and drops the webview paired with it.
void zoomTo(controllerObject::Raw* p, double factor) {
  auto& v = controllerObject::state(p);
  // The factor already in place ends the call with no record and no event. Going from 1.0 to 1.5
  // records once and calls the handlers once; 1.5 again does neither.
  if (factor == v.zoom) return;
  // Stored before the handlers run, so one that reads the zoom back gets the new factor.
  v.zoom = factor;
  v.record(callKind::zoomFactorChanged, {}, factor);
  v.invokeAll(v.of(eventKind::zoomFactorChanged),
              reinterpret_cast<com::ICoreWebView2Controller*>(p),
              static_cast<com::IUnknown*>(nullptr));
}

// Unlike zoomTo, this makes no comparison: the same bounds set twice are placed and recorded
// twice.
void boundsTo(controllerObject::Raw* p, const Rect& bounds) {
  auto& v = controllerObject::state(p);
  v.bounds = bounds;
  placeViewWindow(v);
  // The record carries the left and top edges only; the right and bottom ones have to be read from
  // the state.
  v.record(callKind::boundsChanged, {}, bounds.Left, {}, {}, bounds.Top);
}

}  // namespace

// The order matters: the view is closed while it still points back here and the webview is still
// held, and only then are those two links cut.
controllerObject::~controllerObject() {
  // A controller let go without Close closes its webview all the same.
  view->close();
  // The state is shared and may outlive this object, so a pointer left here would dangle.
  view->controller = nullptr;
  releaseObject(webview);
}

bool controllerObject::answers(const GUID& iid) const {
  return IsEqualGUID(iid, com::IID_ICoreWebView2Controller) ||
         (IsEqualGUID(iid, com::IID_ICoreWebView2Controller2) && (offered & offersController2)) ||
         (IsEqualGUID(iid, com::IID_ICoreWebView2Controller3) && (offered & offersController3)) ||
         (IsEqualGUID(iid, com::IID_ICoreWebView2Controller4) && (offered & offersController4));
}

// No reference is added to the webview passed in, yet the destructor releases one, so the caller
// hands its own reference over.
controllerObject::controllerObject(std::shared_ptr<viewState> shared, std::uint32_t mask,
                                   webviewObject* pair)
    : offered(mask), view(std::move(shared)), webview(pair) {
  // Slots that nothing below sets keep this function, so calling one gives an answer instead of a
  // jump through null.
  fillSlots(own, 0, &notImplemented);
  unknownSlots<controllerObject, Raw>(own);
  own.GetIsVisible = &getter<&controllerObject::view, &viewState::visible>::slot;
  own.PutIsVisible = [](Raw* p, BOOL visible) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    // A BOOL may hold other values than 0 and 1; a 5 becomes true here and is recorded as 1.
    v.visible = visible != 0;
    placeViewWindow(v);
    v.record(callKind::visibilityChanged, {}, v.visible ? 1 : 0);
    return S_OK;
  };
  own.GetBounds = &getter<&controllerObject::view, &viewState::bounds>::slot;
  own.PutBounds = [](Raw* p, Rect bounds) -> HRESULT {
    if (state(p).closed) return invalidState;
    boundsTo(p, bounds);
    return S_OK;
  };
  own.GetZoomFactor = &getter<&controllerObject::view, &viewState::zoom>::slot;
  own.PutZoomFactor = [](Raw* p, double factor) -> HRESULT {
    if (state(p).closed) return invalidState;
    // Written as a negation so that NaN is refused along with zero and negative factors, as each
    // comparison with NaN is false.
    if (!(factor > 0)) return E_INVALIDARG;
    zoomTo(p, factor);
    return S_OK;
  };
  HARNESS_EVENT(controllerObject, own, ZoomFactorChanged, zoomFactorChanged)
  own.SetBoundsAndZoomFactor = [](Raw* p, Rect bounds, double factor) -> HRESULT {
    if (state(p).closed) return invalidState;
    // The factor is checked before the bounds are touched, so a bad one leaves both as they were.
    if (!(factor > 0)) return E_INVALIDARG;
    // Bounds go first, so a zoom handler already sees the new bounds.
    boundsTo(p, bounds);
    zoomTo(p, factor);
    return S_OK;
  };
  own.MoveFocus = [](Raw* p, std::uint32_t reason) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    if (reason > 2) return E_INVALIDARG;
    focusViewWindow(v);
    v.record(callKind::focusMoved, {}, reason);
    return S_OK;
  };
  HARNESS_EVENT(controllerObject, own, MoveFocusRequested, moveFocusRequested)
  HARNESS_EVENT(controllerObject, own, GotFocus, gotFocus)
  HARNESS_EVENT(controllerObject, own, LostFocus, lostFocus)
  HARNESS_EVENT(controllerObject, own, AcceleratorKeyPressed, acceleratorKeyPressed)
  own.GetParentWindow = &getter<&controllerObject::view, &viewState::parent>::slot;
  own.PutParentWindow = [](Raw* p, HWND parent) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    v.parent = parent;
    placeViewWindow(v);
    // The record's number is a double, which keeps a handle exact up to 2 to the power of 53.
    v.record(callKind::parentWindowChanged, {},
             static_cast<double>(reinterpret_cast<std::uintptr_t>(parent)));
    return S_OK;
  };
  // The view window is not moved here; the notice is only recorded.
  own.NotifyParentWindowPositionChanged = [](Raw* p) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    v.record(callKind::parentWindowPositionChanged);
    return S_OK;
  };
  own.Close = [](Raw* p) -> HRESULT {
    auto& v = state(p);
    // Closing twice through this call is an error to the caller, while the destructor closes
    // without asking.
    if (v.closed) return invalidState;
    v.close();
    return S_OK;
  };
  own.GetCoreWebView2 = [](Raw* p, com::ICoreWebView2** out) -> HRESULT {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    auto& self = of<controllerObject>(p);
    if (self.view->closed) return invalidState;
    // The caller gets a reference of its own and must release it; the controller's stays for the
    // destructor.
    self.webview->count.addRef();
    *out = reinterpret_cast<com::ICoreWebView2*>(self.webview);
    return S_OK;
  };
  // Second version.
  own.GetDefaultBackgroundColor = &getter<&controllerObject::view, &viewState::background>::slot;
  own.PutDefaultBackgroundColor = [](Raw* p, com::COREWEBVIEW2_COLOR color) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    // The runtime takes no partial transparency.
    if (color.A != 0 && color.A != 255) return E_INVALIDARG;
    v.background = color;
    std::uint32_t word = 0;
    // The four colour bytes are copied as they lie in memory. With A, R, G, B as 255, 1, 2, 3 on a
    // little-endian machine the word is 0x030201FF.
    std::memcpy(&word, &color, sizeof(word));
    v.record(callKind::defaultBackgroundColorChanged, {}, word);
    return S_OK;
  };
  // Third version.
  own.GetRasterizationScale =
      &getter<&controllerObject::view, &viewState::rasterizationScale>::slot;
  own.PutRasterizationScale = [](Raw* p, double scale) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    if (!(scale > 0)) return E_INVALIDARG;
    // Compared before the new scale is stored, or the two would always match. An equal scale is
    // still placed and recorded, but raises no event.
    const bool changed = scale != v.rasterizationScale;
    v.rasterizationScale = scale;
    placeViewWindow(v);
    v.record(callKind::rasterizationScaleChanged, {}, scale);
    if (changed) {
      v.invokeAll(v.of(eventKind::rasterizationScaleChanged),
                  reinterpret_cast<com::ICoreWebView2Controller*>(p),
                  static_cast<com::IUnknown*>(nullptr));
    }
    return S_OK;
  };
  own.GetShouldDetectMonitorScaleChanges =
      &getter<&controllerObject::view, &viewState::detectMonitorScale>::slot;
  own.PutShouldDetectMonitorScaleChanges = [](Raw* p, BOOL detect) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    v.detectMonitorScale = detect != 0;
    v.record(callKind::shouldDetectMonitorScaleChangesChanged, {}, detect != 0 ? 1 : 0);
    return S_OK;
  };
  HARNESS_EVENT(controllerObject, own, RasterizationScaleChanged, rasterizationScaleChanged)
  own.GetBoundsMode = &getter<&controllerObject::view, &viewState::boundsMode>::slot;
  own.PutBoundsMode = [](Raw* p, std::uint32_t mode) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    if (mode > 1) return E_INVALIDARG;
    v.boundsMode = mode;
    placeViewWindow(v);
    v.record(callKind::boundsModeChanged, {}, mode);
    return S_OK;
  };
  // Fourth version.
  own.GetAllowExternalDrop = &getter<&controllerObject::view, &viewState::allowExternalDrop>::slot;
  own.PutAllowExternalDrop = [](Raw* p, BOOL allow) -> HRESULT {
    auto& v = state(p);
    if (v.closed) return invalidState;
    v.allowExternalDrop = allow != 0;
    v.record(callKind::allowExternalDropChanged, {}, allow != 0 ? 1 : 0);
    return S_OK;
  };

  std::size_t end = sizeof(own) / sizeof(void*);
  // The cuts run from the newest version to the oldest, so the oldest one missing sets the end. A
  // mask with the second and fourth but not the third ends before GetRasterizationScale, which
  // takes the fourth's slots away too.
  if (!(mask & offersController4))
    end = HARNESS_SLOT_INDEX(com::ICoreWebView2Controller4Vtbl, GetAllowExternalDrop);
  if (!(mask & offersController3))
    end = HARNESS_SLOT_INDEX(com::ICoreWebView2Controller4Vtbl, GetRasterizationScale);
  if (!(mask & offersController2)) {
    end = HARNESS_SLOT_INDEX(com::ICoreWebView2Controller4Vtbl, GetDefaultBackgroundColor);
  }
  // With the three later versions offered, the end equals the number of slots and nothing is
  // overwritten.
  fillSlots(own, end, &pastVersion);
}

}  // namespace harness::webview2
