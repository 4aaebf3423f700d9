/*
 * Lets native code call program objects through COM pointers. Registration builds one method table
 * per interface type, and newObject gives an object small headers that point at those tables. The
 * directory maps each header address back to its object, which is how the IUnknown entries and
 * resolve get from a raw pointer to the implementation. The count starts at one for the creator;
 * when it reaches zero the headers leave the directory and are freed. Where locks nest, an
 * object's lock is taken before the directory's.
 */
#include <fmt/format.h>
#include <objbase.h>

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include "framework/internal/webview2/pkg/combridge/combridge.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::internal::webview2::combridge {

// One bridged object with all its interfaces, sharing a single count. `l` guards the count; the
// two containers are filled before the object is published and not changed afterwards.
class comObject {
 public:
  struct desc {
    void* ref = nullptr;  // the header, or null when the interface brought no IID of its own
    detail::ifce impl;
  };
  std::mutex l;
  std::int32_t refCount = 1;
  // Canonical IID text to an index in ifcesImpl. Several IIDs may share an index, since an
  // interface also answers for its ancestors.
  std::map<std::string, std::size_t> ifces;
  std::vector<desc> ifcesImpl;
};

namespace {

std::mutex registryMu;
// A function-local static exists from its first use, so registration also works while other static
// objects are still being set up.
std::map<std::string, std::unique_ptr<vTable>, std::less<>>& registry() {
  static std::map<std::string, std::unique_ptr<vTable>, std::less<>> r;
  return r;
}

std::shared_mutex directoryMu;
// Holds a strong reference per header, so the object lives as long as native code may call it,
// even after the program's owner is gone.
std::unordered_map<void*, std::shared_ptr<comObject>>& directory() {
  static std::unordered_map<void*, std::shared_ptr<comObject>> d;
  return d;
}

// Gives every spelling of an IID the same text, so that texts can be compared and used as keys.
// The text takes 38 characters and a terminator, which fits in 40.
std::string canonical(const GUID& iid) {
  wchar_t text[40] = {};
  w32::procStringFromGUID2(iid, text, 40);
  return w32::UTF16PtrToString(text);
}

// Returns a strong reference, so the object survives a final release on another thread. That
// release may still have happened in between, which is why callers check refCount again under the
// object's lock.
std::shared_ptr<comObject> find(void* self) {
  std::shared_lock lock(directoryMu);
  auto it = directory().find(self);
  return it == directory().end() ? nullptr : it->second;
}

void* globalAlloc(std::size_t bytes) {
  // Flag 0 asks for fixed memory, where the returned handle is the address itself; the same value
  // can later go to GlobalFree.
  void* memory = GlobalAlloc(0, bytes);
  if (memory == nullptr) panics::Panic("globalAlloc failed");
  return memory;
}

// Ensures the bridge's own IUnknown is registered before anything else is.
void registerUnknown() {
  static std::once_flag once;
  std::call_once(once, [] {
    (void)detail::registerVTable(
        IUnknown::kComName, IUnknown::kComName, kIUnknownIID,
        {reinterpret_cast<void*>(&iUnknownQueryInterface), reinterpret_cast<void*>(&iUnknownAddRef),
         reinterpret_cast<void*>(&iUnknownRelease)},
        true, true);
  });
}

// The caller must hold a strong reference of its own: clearing the directory may drop the others,
// and the lock inside `object` is still in use then.
std::int32_t release(comObject& object) {
  std::vector<void*> headers;
  std::int32_t left = 0;
  {
    std::lock_guard lock(object.l);
    if (object.refCount <= 0) panics::Panic("call on destroyed com object");
    left = --object.refCount;
    if (left == 0) {
      std::unique_lock directoryLock(directoryMu);
      for (auto& d : object.ifcesImpl) {
        if (d.ref == nullptr) continue;
        // The entry must go before the memory is freed, or a new header could get the same address
        // while the old entry still stands.
        directory().erase(d.ref);
        headers.push_back(d.ref);
      }
    }
  }
  for (void* header : headers) {
    // GlobalFree returns null on success.
    if (GlobalFree(header) != nullptr) panics::Panic("globalFree failed");
  }
  return left;
}

}  // namespace

const vTable* lookupVTable(std::string_view name) {
  // Must come before the lock: registering IUnknown takes registryMu itself, and that mutex is not
  // recursive.
  registerUnknown();
  std::lock_guard lock(registryMu);
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second.get();
}

void panicReleased() {
  panics::Panic("ComObject has been released");
}

const Error& ErrAlreadyRegistered() {
  static const Error err("already registered differently");
  return err;
}

namespace detail {

Result<> registerVTable(std::string_view name, std::string_view parentName, std::string_view iid,
                        std::vector<void*> procs, bool implementsParent, bool allowUnknown) {
  // The flag is set only for IUnknown's own registration. Calling registerUnknown from there would
  // enter the same call_once again and never return.
  if (!allowUnknown) registerUnknown();
  std::lock_guard lock(registryMu);
  if (!implementsParent) {
    panics::Panic(
        fmt::format("RegisterVTable '{}': '{}' must implement '{}'", name, name, parentName));
  }
  if (!allowUnknown) {
    if (name == IUnknown::kComName) {
      panics::Panic(fmt::format("RegisterVTable '{}' IUnknown can't be registered", name));
    }
    if (name == parentName) {
      panics::Panic(fmt::format("RegisterVTable '{}': T and TParent can't be the same type", name));
    }
  }
  const vTable* parent = nullptr;
  if (!allowUnknown) {
    auto it = registry().find(parentName);
    if (it == registry().end()) {
      panics::Panic(
          fmt::format("RegisterVTable '{}': Parent VTable '{}' not registered", name, parentName));
    }
    parent = it->second.get();
  }
  auto wideIid = w32::StrictStringToUTF16(iid);
  GUID guid{};
  const HRESULT hr =
      wideIid ? w32::procCLSIDFromString(reinterpret_cast<LPCOLESTR>(wideIid->c_str()), &guid)
              : E_INVALIDARG;
  if (FAILED(hr)) {
    panics::Panic(fmt::format("RegisterVTable '{}': invalid guid: {}", name,
                              w32::NewSystemError(static_cast<std::uint32_t>(hr)).Text()));
  }
  // Rewritten from the parsed GUID, so a repeat that differs only in the letter case of its IID
  // still counts as the same registration.
  std::string comGUID = canonical(guid);
  std::vector<void*> comProcs;
  // A derived table begins with all of its parent's slots, so it can serve callers that know only
  // the parent. IUnknown takes slots 0 to 2, and the first own method of a direct child is slot 3.
  if (parent != nullptr) comProcs = parent->ComProcs;
  comProcs.insert(comProcs.end(), procs.begin(), procs.end());
  // The record stays for the life of the process: derived types and made objects point at it.
  if (auto it = registry().find(name); it != registry().end()) {
    const vTable& first = *it->second;
    if (first.Parent == parent && first.ComGUID == comGUID && first.ComProcs == comProcs) return {};
    return std::unexpected(errs::Wrapf(ErrAlreadyRegistered(), "RegisterVTable '{}'", name));
  }
  auto entry = std::make_unique<vTable>();
  entry->Parent = parent;
  entry->Name = std::string(name);
  entry->ComGUID = std::move(comGUID);
  entry->ComProcs = std::move(comProcs);
  // Allocated only after the check for a repeat, so repeating a registration costs no memory.
  entry->ComVTable = static_cast<void**>(globalAlloc(entry->ComProcs.size() * sizeof(void*)));
  for (std::size_t i = 0; i < entry->ComProcs.size(); ++i) entry->ComVTable[i] = entry->ComProcs[i];
  registry().emplace(std::string(name), std::move(entry));
  return {};
}

// Puts IUnknown first, at index 0. Asking for IUnknown therefore gives the same header whichever
// interface is asked, as COM's identity rule requires.
std::shared_ptr<comObject> newObject(std::vector<ifce> interfaces) {
  interfaces.insert(interfaces.begin(), ifce{IUnknown::kComName, typeid(IUnknown), nullptr});
  auto object = std::make_shared<comObject>();
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    const vTable* table = lookupVTable(interfaces[i].name);
    if (table == nullptr) {
      panics::Panic(fmt::format("Unable to find vTable for {}", interfaces[i].name));
    }
    bool mapped = false;
    // Claims the IID of the interface and of each ancestor not yet taken. With two direct children
    // of IUnknown, each claims its own IID and stops at IUnknown, which index 0 already holds.
    for (const vTable* t = table; t != nullptr; t = t->Parent) {
      auto it = object->ifces.find(t->ComGUID);
      if (it != object->ifces.end()) {
        if (t->Name == IUnknown::kComName) break;
        const auto& other = object->ifcesImpl[it->second].impl;
        // The same implementation under the same type may appear twice; the first entry already
        // covers the rest of the chain.
        if (other.type == interfaces[i].type && other.impl == interfaces[i].impl) break;
        panics::Panic(
            fmt::format("Interface '{}' is already implemented by another object", t->Name));
      }
      object->ifces[t->ComGUID] = i;
      mapped = true;
    }
    comObject::desc d{nullptr, interfaces[i]};
    if (mapped) {
      // A header is a single pointer to the method table, which is all that COM expects at an
      // interface address.
      auto** header = static_cast<void**>(globalAlloc(sizeof(void*)));
      *header = table->ComVTable;
      d.ref = header;
    }
    object->ifcesImpl.push_back(std::move(d));
  }
  // Published last, so that a lookup never finds an object whose interfaces are still being added.
  std::unique_lock lock(directoryMu);
  for (auto& d : object->ifcesImpl) {
    if (d.ref != nullptr) directory()[d.ref] = object;
  }
  return object;
}

void* ref(const std::shared_ptr<comObject>& object, std::string_view name) {
  const vTable* table = lookupVTable(name);
  if (table == nullptr) panics::Panic(fmt::format("Unable to find vTable for {}", name));
  std::lock_guard lock(object->l);
  if (object->refCount <= 0) panics::Panic("call on released com object");
  // Adds no reference, so the pointer is good only while the caller's own reference lasts.
  return object->ifcesImpl[object->ifces.at(table->ComGUID)].ref;
}

void release(const std::shared_ptr<comObject>& object) {
  combridge::release(*object);
}

void releaseLater(std::shared_ptr<comObject> object) noexcept {
  // The task must hold the object's only reference, or the caller's copy may outlive the task's
  // and take the object down here. The task gets it through a plain pointer, so a task that
  // cannot be started leaves it with the caller instead of dropping it unreleased.
  auto* only = new std::shared_ptr<comObject>(std::move(object));
  auto releaseOnly = [only] {
    const std::unique_ptr<std::shared_ptr<comObject>> owned(only);
    // Stops a panic here from leaving the thread's function, or this noexcept one when it runs in
    // place.
    panics::Protect([&] { combridge::release(**owned); });
  };
  try {
    std::thread(releaseOnly).detach();
  } catch (const std::system_error&) {
    // No task to be had: the reference is still given up, here.
    releaseOnly();
  }
}

// The types must be equal; a parent type does not match. Resolve casts the untyped pointer
// straight to T, and this check is what makes that cast valid.
std::shared_ptr<void> resolve(void* thisPtr, std::type_index type) {
  auto object = find(thisPtr);
  if (!object) return nullptr;
  std::lock_guard lock(object->l);
  if (object->refCount <= 0) panics::Panic("call on destroyed com object");
  for (const auto& d : object->ifcesImpl) {
    if (d.ref != thisPtr) continue;
    if (d.impl.type != type)
      panics::Panic(fmt::format("Resolve: '{}' is not the asked type", d.impl.name));
    return d.impl.impl;
  }
  return nullptr;
}

}  // namespace detail

// Entries run under Protect: a panic inside them is reported, never thrown into native code.
HRESULT STDMETHODCALLTYPE iUnknownQueryInterface(void* self, const GUID* iid, void** out) {
  if (iid == nullptr || out == nullptr) return E_INVALIDARG;
  // Stands unless the lookup succeeds, so an unknown pointer, an unknown IID and a panic all
  // report E_NOINTERFACE with a null result.
  HRESULT result = E_NOINTERFACE;
  *out = nullptr;
  panics::Protect([&] {
    auto object = find(self);
    if (!object) return;
    const std::string text = canonical(*iid);
    std::lock_guard lock(object->l);
    if (object->refCount <= 0) panics::Panic("call on released com object");
    auto it = object->ifces.find(text);
    if (it == object->ifces.end()) return;
    // Counted under the same lock as the check above, so the object cannot reach zero between the
    // two.
    ++object->refCount;
    *out = object->ifcesImpl[it->second].ref;
    result = S_OK;
  });
  return result;
}

// Returns 0 when the pointer is no live header or a panic was caught.
ULONG STDMETHODCALLTYPE iUnknownAddRef(void* self) {
  ULONG count = 0;
  panics::Protect([&] {
    auto object = find(self);
    if (!object) return;
    std::lock_guard lock(object->l);
    if (object->refCount <= 0) panics::Panic("call on destroyed com object");
    count = static_cast<ULONG>(++object->refCount);
  });
  return count;
}

ULONG STDMETHODCALLTYPE iUnknownRelease(void* self) {
  ULONG count = 0;
  panics::Protect([&] {
    auto object = find(self);
    if (!object) return;
    // `object` keeps the object alive through the final release, which removes it from the
    // directory while its lock is held.
    count = static_cast<ULONG>(release(*object));
  });
  return count;
}

Result<> IUnknownImpl::QueryInterface(const GUID* iid, void** out) {
  // The struct holds nothing but the table pointer, so `this` is the COM pointer itself.
  const HRESULT hr = vtbl->QueryInterface(this, iid, out);
  if (hr != S_OK) return std::unexpected(w32::NewSystemError(static_cast<std::uint32_t>(hr)));
  return {};
}

ULONG IUnknownImpl::AddRef() {
  return vtbl->AddRef(this);
}

ULONG IUnknownImpl::Release() {
  return vtbl->Release(this);
}

}  // namespace fenro::internal::webview2::combridge
