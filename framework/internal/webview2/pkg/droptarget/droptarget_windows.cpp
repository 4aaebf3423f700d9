/*
 * Connects the native drop target entries to C++ implementations. Each entry takes the raw COM
 * pointer, unpacks the point if it has one, and goes through `call`, which resolves the
 * implementation and shields the system from panics. The method table is registered during static
 * initialisation, before a window can wrap a target.
 */
#include "framework/internal/webview2/pkg/droptarget/droptarget_windows.hpp"

#include <memory>

#include "framework/internal/webview2/pkg/combridge/combridge.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::internal::webview2::droptarget {

namespace {

// Runs one call on the implementation behind `self`; a panic must not unwind into the system.
template <class F>
HRESULT call(void* self, F&& method) {
  // Remains the answer when nothing stands behind `self` or when the method panics before the
  // assignment.
  HRESULT answer = E_UNEXPECTED;
  panics::Protect([&] {
    // The shared_ptr keeps the target alive until the method returns, even if its COM references
    // are released meanwhile.
    if (std::shared_ptr<iDropTarget> target = combridge::Resolve<iDropTarget>(self)) {
      answer = static_cast<HRESULT>(method(*target));
    }
  });
  return answer;
}

// At start-up; a window that makes a drop target reads the outcome.
[[maybe_unused]] const bool registeredAtStartUp = DropTargetRegistration().has_value();

}  // namespace

const Result<>& DropTargetRegistration() {
  // The static registers at the first call and keeps the outcome for later ones. The order of the
  // entries is the slot order native callers rely on, so it must not change.
  static const Result<> registered = combridge::RegisterVTable<iDropTarget, combridge::IUnknown>(
      kIDropTargetIID, {reinterpret_cast<void*>(&_iDropTargetDragEnter),
                        reinterpret_cast<void*>(&_iDropTargetDragOver),
                        reinterpret_cast<void*>(&_iDropTargetDragLeave),
                        reinterpret_cast<void*>(&_iDropTargetDrop)});
  return registered;
}

iDropTarget::~iDropTarget() = default;

HRESULT STDMETHODCALLTYPE _iDropTargetDragEnter(void* self, w32::IDataObject* data, DWORD keyState,
                                                std::uint64_t point, DWORD* effect) {
  return call(self, [&](iDropTarget& target) {
    // For the point (-5, 300) the argument is 0x0000012CFFFFFFFB: 300 above, -5 below as a signed
    // 32-bit value.
    return target.DragEnter(data, keyState, w32::unpackPoint(point), effect);
  });
}

HRESULT STDMETHODCALLTYPE _iDropTargetDragOver(void* self, DWORD keyState, std::uint64_t point,
                                               DWORD* effect) {
  return call(self, [&](iDropTarget& target) {
    return target.DragOver(keyState, w32::unpackPoint(point), effect);
  });
}

HRESULT STDMETHODCALLTYPE _iDropTargetDragLeave(void* self) {
  return call(self, [](iDropTarget& target) { return target.DragLeave(); });
}

HRESULT STDMETHODCALLTYPE _iDropTargetDrop(void* self, w32::IDataObject* data, DWORD keyState,
                                           std::uint64_t point, DWORD* effect) {
  return call(self, [&](iDropTarget& target) {
    return target.Drop(data, keyState, w32::unpackPoint(point), effect);
  });
}

}  // namespace fenro::internal::webview2::droptarget
