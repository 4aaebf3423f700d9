#pragma once

// Program-side values served to native code as COM objects. A package registers each interface
// type once at start-up (its IID, its parent and one entry point per method, in slot order), then
// makes objects with New or New2. A registration is never replaced: the records of the types
// derived from it point at it. An entry point receives the COM this-pointer and finds its
// implementation with Resolve. The bridge owns the method tables, the per-interface headers,
// reference counting, QueryInterface and the directory from COM pointer back to object.
//
// An interface type T names itself with `static constexpr const char* kComName` (package path,
// "/", type name); it is the registry key and what panic messages show.

#ifdef _WIN32

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::webview2::combridge {

// The root of every chain; no methods of its own on the program side.
struct IUnknown {
  static constexpr const char* kComName = "combridge/IUnknown";
};

inline constexpr std::string_view kIUnknownIID = "{00000000-0000-0000-C000-000000000046}";

// One registered interface type.
struct vTable {
  const vTable* Parent = nullptr;
  std::string Name;
  std::string ComGUID;  // canonical text: braces, upper-case hex
  void** ComVTable = nullptr;
  std::vector<void*> ComProcs;
};

class comObject;

namespace detail {
struct ifce {
  std::string name;
  std::type_index type;
  std::shared_ptr<void> impl;
};
Result<> registerVTable(std::string_view name, std::string_view parentName, std::string_view iid,
                        std::vector<void*> procs, bool implementsParent, bool allowUnknown);
std::shared_ptr<comObject> newObject(std::vector<ifce> interfaces);
void* ref(const std::shared_ptr<comObject>& object, std::string_view name);
void release(const std::shared_ptr<comObject>& object);
// The release of a discarded owner, on a task of its own.
void releaseLater(std::shared_ptr<comObject> object) noexcept;
std::shared_ptr<void> resolve(void* thisPtr, std::type_index type);
}  // namespace detail

// The registered entry of an interface type, or null.
[[nodiscard]] const vTable* lookupVTable(std::string_view name);

// What a second registration of a type gets when it differs from the first (parent, IID or
// entries); the first stays. Repeating the same registration succeeds and changes nothing.
[[nodiscard]] const Error& ErrAlreadyRegistered();

// Registers T under its parent with T's own method entries in slot order. T must implement its
// parent (derive from it; every type implements IUnknown, which has no methods). A programming
// error (T not implementing its parent, an unregistered parent, an invalid IID, ...) panics.
template <class T, class TParent>
[[nodiscard]] Result<> RegisterVTable(std::string_view iid, std::vector<void*> procs) {
  constexpr bool implementsParent =
      std::is_same_v<TParent, IUnknown> || std::is_base_of_v<TParent, T>;
  return detail::registerVTable(T::kComName, TParent::kComName, iid, std::move(procs),
                                implementsParent, false);
}

// The program's owner of one reference to a bridged object.
template <class T>
class ComObject {
 public:
  ComObject() = default;
  explicit ComObject(std::shared_ptr<comObject> object) : obj_(std::move(object)) {}
  ComObject(ComObject&& other) noexcept
      : obj_(std::move(other.obj_)), closed_(other.closed_.exchange(1)) {}
  ComObject& operator=(ComObject&&) = delete;
  // An owner dropped without Close gives up its reference later, on a task of its own: the
  // dropping context may be a call still running on the object's own header.
  ~ComObject() {
    int open = 0;
    if (obj_ && closed_.compare_exchange_strong(open, 1)) detail::releaseLater(std::move(obj_));
  }

  // The COM pointer of T, without adding a reference; panics once the owner is closed.
  [[nodiscard]] void* Ref() const;
  // Gives up the owner's reference; later calls do nothing.
  void Close() {
    int open = 0;
    if (obj_ && closed_.compare_exchange_strong(open, 1)) detail::release(obj_);
  }

 private:
  std::shared_ptr<comObject> obj_;
  std::atomic<int> closed_{0};
};

void panicReleased();

template <class T>
void* ComObject<T>::Ref() const {
  if (closed_.load() != 0 || !obj_) panicReleased();
  return detail::ref(obj_, T::kComName);
}

// An object answering IUnknown and T (with T's ancestors).
template <class T>
[[nodiscard]] ComObject<T> New(std::shared_ptr<T> impl) {
  return ComObject<T>(detail::newObject({{T::kComName, typeid(T), std::move(impl)}}));
}

// An object answering IUnknown, T and T2 (with their ancestors).
template <class T, class T2>
[[nodiscard]] ComObject<T> New2(std::shared_ptr<T> impl, std::shared_ptr<T2> impl2) {
  return ComObject<T>(detail::newObject(
      {{T::kComName, typeid(T), std::move(impl)}, {T2::kComName, typeid(T2), std::move(impl2)}}));
}

// The implementation of T behind a COM this-pointer, or null when the pointer is no live header.
// The result keeps the implementation alive while the caller uses it.
template <class T>
[[nodiscard]] std::shared_ptr<T> Resolve(void* thisPtr) {
  return std::static_pointer_cast<T>(detail::resolve(thisPtr, typeid(T)));
}

// The bridge's IUnknown entries, installed at the head of every method table.
HRESULT STDMETHODCALLTYPE iUnknownQueryInterface(void* self, const GUID* iid, void** out);
ULONG STDMETHODCALLTYPE iUnknownAddRef(void* self);
ULONG STDMETHODCALLTYPE iUnknownRelease(void* self);

// A COM pointer the program received.
struct IUnknownVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(void*, const GUID*, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(void*);
  ULONG(STDMETHODCALLTYPE* Release)(void*);
};
struct IUnknownImpl {
  const IUnknownVtbl* vtbl;

  // Any non-zero result is the SystemError of its code.
  [[nodiscard]] Result<> QueryInterface(const GUID* iid, void** out);
  // The foreign object's new count.
  ULONG AddRef();
  ULONG Release();
};

}  // namespace fenro::internal::webview2::combridge

#endif  // _WIN32
