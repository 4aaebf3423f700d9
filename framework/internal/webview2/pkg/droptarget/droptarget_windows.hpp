#pragma once

// The program side of an OLE drop target. Its method table is registered with the COM bridge when
// the program starts, so a window can serve one through combridge::New<iDropTarget>; each entry
// finds the implementation behind the COM pointer and hands it the call.
//
// A package of its own beside the bridge: the bridge is built on the Win32 package, which
// therefore cannot hold anything that registers with the bridge.

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/w32/dataobject_windows.hpp"
#include "framework/pkg/w32/geometry.hpp"

namespace fenro::internal::webview2::droptarget {

inline constexpr std::string_view kIDropTargetIID = "{00000122-0000-0000-C000-000000000046}";

// What a drop target does; each result is answered to the system as the call's HRESULT. The
// methods run on the thread OLE calls them on, the window's thread.
class iDropTarget {
 public:
  static constexpr const char* kComName = "droptarget/iDropTarget";
  // Out of line: whatever uses the interface links the file that registers it.
  virtual ~iDropTarget();

  virtual std::uintptr_t DragEnter(w32::IDataObject* data, std::uint32_t keyState, w32::POINT point,
                                   DWORD* effect) = 0;
  virtual std::uintptr_t DragLeave() = 0;
  virtual std::uintptr_t DragOver(std::uint32_t keyState, w32::POINT point, DWORD* effect) = 0;
  virtual std::uintptr_t Drop(w32::IDataObject* data, std::uint32_t keyState, w32::POINT point,
                              DWORD* effect) = 0;
};

// The outcome of registering the drop target's method table with the bridge, which happens when
// the program starts.
[[nodiscard]] const Result<>& DropTargetRegistration();

// The native entries, in the interface's slot order after IUnknown. The point comes by value in
// one 64-bit argument: Y in the upper, X in the lower 32 bits. A pointer without a live drop
// target behind it, or a panic in the implementation, answers E_UNEXPECTED.
HRESULT STDMETHODCALLTYPE _iDropTargetDragEnter(void* self, w32::IDataObject* data, DWORD keyState,
                                                std::uint64_t point, DWORD* effect);
HRESULT STDMETHODCALLTYPE _iDropTargetDragOver(void* self, DWORD keyState, std::uint64_t point,
                                               DWORD* effect);
HRESULT STDMETHODCALLTYPE _iDropTargetDragLeave(void* self);
HRESULT STDMETHODCALLTYPE _iDropTargetDrop(void* self, w32::IDataObject* data, DWORD keyState,
                                           std::uint64_t point, DWORD* effect);

}  // namespace fenro::internal::webview2::droptarget
