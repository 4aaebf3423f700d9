#pragma once

// The COM plumbing every stand-in object uses: vtable slots, reference counts, out parameters and
// calls into the program's handler objects.

#include <objbase.h>
#include <windows.h>

#include <concepts>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "harness/webview2/objects.hpp"

namespace harness::webview2 {

using com::EventRegistrationToken;
using com::Rect;

inline constexpr HRESULT invalidState = static_cast<HRESULT>(0x8007139F);  // the webview was closed
inline constexpr HRESULT notFound = static_cast<HRESULT>(0x80070490);

inline HRESULT STDMETHODCALLTYPE notImplemented() {
  return E_NOTIMPL;
}
// A slot of a version the object does not have: a real runtime's object has no such slot at all.
inline HRESULT STDMETHODCALLTYPE pastVersion() {
  ++beyondVersion;
  return E_NOTIMPL;
}

using anySlot = HRESULT(STDMETHODCALLTYPE*)();

// Points every slot of `table` from `first` on at `slot`; the x64 convention lets one argument-
// less function stand for any method that is never meant to run.
template <class Vtbl>
void fillSlots(Vtbl& table, std::size_t first, anySlot slot) {
  auto** slots = reinterpret_cast<void**>(&table);
  for (std::size_t i = first; i < sizeof(Vtbl) / sizeof(void*); ++i) {
    slots[i] = reinterpret_cast<void*>(slot);
  }
}
#define HARNESS_SLOT_INDEX(Vtbl, Member) (offsetof(Vtbl, Member) / sizeof(void*))

template <class T>
T& of(void* p) {
  return *reinterpret_cast<T*>(p);
}

inline std::wstring in(LPCWSTR text) {
  return text != nullptr ? std::wstring(text) : std::wstring();
}

inline HRESULT outText(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = coTaskCopy(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT outValue(T value, T* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

inline HRESULT outBool(bool value, BOOL* out) {
  return outValue<BOOL>(value ? TRUE : FALSE, out);
}

template <class Object>
ULONG releaseObject(Object* object) {
  const ULONG left = object->count.release();
  if (left == 0) delete object;
  return left;
}

// IUnknown's slots of an object whose interfaces all share its one vtable.
template <class Object, class Raw, class Vtbl>
void unknownSlots(Vtbl& table) {
  table.QueryInterface = [](Raw* p, const GUID* iid, void** out) -> HRESULT {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == nullptr) return E_POINTER;
    auto& object = of<Object>(p);
    if (!IsEqualGUID(*iid, com::IID_IUnknown_) && !object.answers(*iid)) return E_NOINTERFACE;
    object.count.addRef();
    *out = p;
    return S_OK;
  };
  table.AddRef = [](Raw* p) -> ULONG { return of<Object>(p).count.addRef(); };
  table.Release = [](Raw* p) -> ULONG { return releaseObject(&of<Object>(p)); };
}

// Objects that answer no identifier beyond IUnknown's.
struct onlyUnknown {
  bool answers(const GUID&) const { return false; }
};

template <class Raw>
void addRefCom(Raw* p) {
  if (p != nullptr)
    reinterpret_cast<com::IUnknown*>(p)->vtbl->AddRef(reinterpret_cast<com::IUnknown*>(p));
}
template <class Raw>
void releaseCom(Raw* p) {
  if (p != nullptr)
    reinterpret_cast<com::IUnknown*>(p)->vtbl->Release(reinterpret_cast<com::IUnknown*>(p));
}

// An interface pointer of the runtime's, which a getter hands out with a reference.
template <class T>
concept interfacePointer = std::is_pointer_v<T> && requires(T p) {
  p->vtbl->AddRef;
};
static_assert(interfacePointer<com::IStream*> && !interfacePointer<HWND>);

template <class T>
const T& throughShared(const T& value) {
  return value;
}
template <class T>
const T& throughShared(const std::shared_ptr<T>& value) {
  return *value;
}

// The value at a path of members from `from`, through the shared pointers on the way.
template <auto Member, auto... Rest, class T>
const auto& follow(const T& from) {
  const auto& next = throughShared(from).*Member;
  if constexpr (sizeof...(Rest) == 0) {
    return next;
  } else {
    return follow<Rest...>(next);
  }
}

template <class Member>
struct memberOf;
template <class Value, class Object>
struct memberOf<Value Object::*> {
  using type = Object;
};

// The getter slot of a stored value: `getter<&object::member, &inner::member...>::slot` answers
// E_POINTER for a null out pointer and otherwise copies the value there: a text as a CoTaskMem
// copy, a flag as a BOOL, an interface pointer with a reference for the caller.
template <auto First, auto... Rest>
struct getter {
  using Object = typename memberOf<decltype(First)>::type;

  template <class Raw, class Out>
  static HRESULT STDMETHODCALLTYPE slot(Raw* p, Out* out) {
    const auto& value = follow<First, Rest...>(of<Object>(p));
    using Value = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<Out, LPWSTR>) {
      return outText(value, out);
    } else if constexpr (std::is_same_v<Value, bool>) {
      return outBool(value, out);
    } else {
      static_assert(std::is_same_v<Out, Value>, "the slot's type is the stored value's");
      if (out == nullptr) return E_POINTER;
      *out = value;
      if constexpr (interfacePointer<Value>) addRefCom(*out);
      return S_OK;
    }
  }
};

// Calls the Invoke slot of a program's handler object.
template <class First, class Second>
HRESULT invokeHandler(com::IUnknown* handler, First first, Second second) {
  auto* const* slots = *reinterpret_cast<void* const* const*>(handler);
  auto invoke =
      reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(com::IUnknown*, First, Second)>(slots[3]);
  return invoke(handler, first, second);
}

// Posts the handler's completion with its own reference held until it has run.
template <class Handler, class Make>
bool postCompletion(Handler* handler, Make make) {
  auto* unknown = reinterpret_cast<com::IUnknown*>(handler);
  unknown->vtbl->AddRef(unknown);
  const bool posted = post([unknown, make = std::move(make)] {
    make(unknown);
    unknown->vtbl->Release(unknown);
  });
  if (!posted) unknown->vtbl->Release(unknown);
  return posted;
}

}  // namespace harness::webview2
