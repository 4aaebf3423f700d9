#pragma once

// The product's small COM toolkit for the runtime's interfaces that the framework has no bindings
// for (context menus, responses received): one generic event handler object, and calls by a
// method's slot in the published table.
//
//   auto* handler = newKoravelEventCallback([](void* sender, void* args) { ...; return S_OK; });
//   EventRegistrationToken token{};
//   HRESULT hr = koravelCOM<100>(webview11, handler, &token);  // add_ContextMenuRequested
//   koravelRelease(handler);                                  // the runtime holds its own

#ifdef _WIN32

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::webview2::edge {

// The largest table called by slot: the eleventh webview version's 102 methods.
inline constexpr std::size_t kKoravelSlotLimit = 102;

struct koravelEventCallback;

struct koravelEventCallbackVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(koravelEventCallback*, const GUID*, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(koravelEventCallback*);
  ULONG(STDMETHODCALLTYPE* Release)(koravelEventCallback*);
  HRESULT(STDMETHODCALLTYPE* Invoke)(koravelEventCallback*, void*, void*);
};

// A handler object for any event or completion the runtime reports with two pointers (sender and
// arguments): QueryInterface answers the object itself for every interface, Invoke runs `invoke`
// (a panic stops there) and answers its result. The object owns itself through its count, which
// starts at 1 for its creator; at zero `dispose` runs once and the object goes.
struct koravelEventCallback {
  using InvokeAction = std::function<HRESULT(void* sender, void* args)>;

  const koravelEventCallbackVtbl* vtbl;
  std::atomic<std::int32_t> refs{1};
  InvokeAction invoke;
  std::function<void()> dispose;
};

[[nodiscard]] koravelEventCallback* newKoravelEventCallback(
    koravelEventCallback::InvokeAction invoke, std::function<void()> dispose = {});

// The method at `Slot` of the object's table, called with the object first.
template <std::size_t Slot, class R = HRESULT, class... Args>
R koravelCOM(void* object, Args... args) {
  static_assert(Slot < kKoravelSlotLimit, "no table called by slot is that long");
  auto* const* table = *static_cast<void* const* const*>(object);
  using Method = R(STDMETHODCALLTYPE*)(void*, Args...);
  return reinterpret_cast<Method>(table[Slot])(object, args...);
}

// Release of any object; none is fine.
void koravelRelease(void* object);

// The object's interface named by its identifier in braces, with a reference for the caller; a
// text that is no identifier, or a failing QueryInterface, is the error.
[[nodiscard]] Result<void*> koravelQuery(void* object, std::string_view iid);

// The text a string getter at `Slot` gives, its buffer freed; empty when the call fails or gives
// none.
template <std::size_t Slot>
[[nodiscard]] std::string koravelString(void* object);

// The text of a runtime-allocated string, which is freed.
[[nodiscard]] std::string koravelTakeString(LPWSTR text);

template <std::size_t Slot>
std::string koravelString(void* object) {
  LPWSTR text = nullptr;
  // After a failure the cell is not the caller's to read.
  if (koravelCOM<Slot>(object, &text) != S_OK) return {};
  return koravelTakeString(text);
}

}  // namespace fenro::internal::webview2::edge

#endif  // _WIN32
