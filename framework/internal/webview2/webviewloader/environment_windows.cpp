/*
 * Loads the client DLL, finds its creation export and calls it with two hand-built COM objects:
 * one answers the runtime's questions about options, the other receives the environment. Both are
 * plain structs holding vtable pointers; the functions in the tables turn an interface pointer
 * back into its struct and forward to its methods. Control runs from the option list through the
 * DLL search to the creation call, and the outcome comes back later through the completion object,
 * which checks the type before calling the caller's handler. Each object starts with one reference
 * owned by the program and deletes itself at zero.
 */
#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "framework/internal/webview2/webviewloader/environment.hpp"
#include "framework/internal/webview2/webviewloader/loader.hpp"
#include "framework/internal/webview2/webviewloader/path.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::internal::webview2::webviewloader {
namespace {

// The runtime frees the copy with CoTaskMemFree.
wchar_t* stringToOleString(const std::string& text) {
  const std::u16string units = w32::Utf8ToUtf16(text);
  // The terminating zero is included: "ab" has 2 units, so (2 + 1) * 2 = 6 bytes, and an empty
  // text still gets a 2-byte allocation instead of a null pointer.
  const std::size_t bytes = (units.size() + 1) * sizeof(char16_t);
  auto* copy = static_cast<wchar_t*>(w32::procCoTaskMemAlloc(bytes));
  if (copy == nullptr) panics::Panic("coTaskMemAlloc failed");
  std::memcpy(copy, units.c_str(), bytes);
  return copy;
}

namespace com = edge::com;

// The one reference count of an object the program hands to the runtime; at zero the object
// deletes itself.
template <class Object>
class selfDeletingCount {
 public:
  std::uint32_t addRef() { return ++refs_; }
  std::uint32_t release(Object* object) {
    // The new count is kept in a local because the object, and this counter inside it, may be gone
    // once the reference is given up.
    const std::uint32_t left = --refs_;
    if (left == 0) delete object;
    return left;
  }

 private:
  // Starts at 1, the reference of whoever creates the object; that creator must release it once
  // and does not call addRef for it.
  std::atomic<std::uint32_t> refs_{1};
};

// QueryInterface of an object with a fixed set of interfaces: the pointer that belongs to the
// asked interface, or E_NOINTERFACE. The caller counts the new reference.
HRESULT findInterface(const GUID* iid, void** out,
                      std::initializer_list<std::pair<const GUID*, void*>> interfaces) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The out pointer is already cleared here, so a refusal from this point on leaves null in it and
  // not an old value.
  if (iid == nullptr) return E_NOINTERFACE;
  for (const auto& [known, pointer] : interfaces) {
    if (IsEqualGUID(*iid, *known)) {
      *out = pointer;
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

// The options object: one COM object answering both options interfaces, with one count.
struct optionsObject {
  // Must stay the first member: fromFirst casts the interface pointer straight to the object,
  // which works only at offset 0.
  const com::ICoreWebView2EnvironmentOptionsVtbl* vtbl = &vtable;
  // The address of this field is the second interface's pointer. It lies one pointer into the
  // object, 8 bytes on a 64-bit build, and fromSecond takes that distance off again.
  const com::ICoreWebView2EnvironmentOptions2Vtbl* vtbl2 = &vtable2;
  selfDeletingCount<optionsObject> count;
  environmentOptions record;

  static optionsObject* fromFirst(com::ICoreWebView2EnvironmentOptions* self) {
    return reinterpret_cast<optionsObject*>(self);
  }
  static optionsObject* fromSecond(com::ICoreWebView2EnvironmentOptions2* self) {
    return reinterpret_cast<optionsObject*>(reinterpret_cast<std::byte*>(self) -
                                            offsetof(optionsObject, vtbl2));
  }
  com::ICoreWebView2EnvironmentOptions* first() {
    return reinterpret_cast<com::ICoreWebView2EnvironmentOptions*>(&vtbl);
  }

  HRESULT query(const GUID* iid, void** out) {
    // IUnknown is answered with &vtbl whichever interface was asked, because COM tells whether two
    // pointers are the same object by comparing their IUnknown pointers.
    const HRESULT found = findInterface(iid, out,
                                        {{&com::IID_IUnknown_, &vtbl},
                                         {&com::IID_ICoreWebView2EnvironmentOptions, &vtbl},
                                         {&com::IID_ICoreWebView2EnvironmentOptions2, &vtbl2}});
    // Counted only on success, since a refused query hands out nothing that the runtime would
    // release.
    if (found == S_OK) AddRef();
    return found;
  }
  std::uint32_t AddRef() { return count.addRef(); }
  std::uint32_t Release() { return count.release(this); }

  static HRESULT text(const std::string& value, LPWSTR* out) {
    // Checked before the copy is made; otherwise the allocation would have no owner to free it.
    if (out == nullptr) return E_POINTER;
    *out = stringToOleString(value);
    return S_OK;
  }
  static HRESULT flag(bool value, BOOL* out) {
    if (out == nullptr) return E_POINTER;
    *out = value ? TRUE : FALSE;
    return S_OK;
  }

  static const com::ICoreWebView2EnvironmentOptionsVtbl vtable;
  static const com::ICoreWebView2EnvironmentOptions2Vtbl vtable2;
};

using options1 = com::ICoreWebView2EnvironmentOptions;
using options2 = com::ICoreWebView2EnvironmentOptions2;

// The setters answer S_FALSE: the program's options are fixed once made.
const com::ICoreWebView2EnvironmentOptionsVtbl optionsObject::vtable{
    [](options1* self, const GUID* iid, void** out) { return fromFirst(self)->query(iid, out); },
    [](options1* self) -> ULONG { return fromFirst(self)->AddRef(); },
    [](options1* self) -> ULONG { return fromFirst(self)->Release(); },
    [](options1* self, LPWSTR* out) {
      return text(fromFirst(self)->record.additionalBrowserArguments, out);
    },
    [](options1*, LPCWSTR) { return S_FALSE; },
    [](options1* self, LPWSTR* out) { return text(fromFirst(self)->record.language, out); },
    [](options1*, LPCWSTR) { return S_FALSE; },
    [](options1* self, LPWSTR* out) {
      const std::string& target = fromFirst(self)->record.targetCompatibleBrowserVersion;
      return text(target.empty() ? minimumRuntimeVersion().String() : target, out);
    },
    [](options1*, LPCWSTR) { return S_FALSE; },
    [](options1* self, BOOL* out) {
      return flag(fromFirst(self)->record.allowSingleSignOnUsingOSPrimaryAccount, out);
    },
    [](options1*, BOOL) { return S_FALSE; },
};

// Slots are called by position, so their order must match the interface: the three IUnknown
// functions, then getter and setter. Here self points at vtbl2, so it has to go through
// fromSecond; fromFirst would read the object one pointer too far on.
const com::ICoreWebView2EnvironmentOptions2Vtbl optionsObject::vtable2{
    [](options2* self, const GUID* iid, void** out) { return fromSecond(self)->query(iid, out); },
    [](options2* self) -> ULONG { return fromSecond(self)->AddRef(); },
    [](options2* self) -> ULONG { return fromSecond(self)->Release(); },
    [](options2* self, BOOL* out) {
      return flag(fromSecond(self)->record.exclusiveUserDataFolderAccess, out);
    },
    [](options2*, BOOL) { return S_FALSE; },
};

using completedHandler = com::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

// The completion object: hands the environment, typed as ICoreWebView2Environment, to the caller.
struct environmentCreatedHandler {
  // Must stay first, because from() and com() cast between the object's address and the interface
  // pointer without any adjustment.
  const com::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl* vtbl = &vtable;
  selfDeletingCount<environmentCreatedHandler> count;
  // Keeps the caller's handler alive until the last reference to this object is released, which
  // may be after the creating call has returned.
  std::shared_ptr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> originalHandler;

  static environmentCreatedHandler* from(completedHandler* self) {
    return reinterpret_cast<environmentCreatedHandler*>(self);
  }
  completedHandler* com() { return reinterpret_cast<completedHandler*>(this); }

  HRESULT query(const GUID* iid, void** out) {
    const HRESULT found = findInterface(
        iid, out,
        {{&com::IID_IUnknown_, &vtbl},
         {&com::IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, &vtbl}});
    if (found == S_OK) AddRef();
    return found;
  }
  std::uint32_t AddRef() { return count.addRef(); }
  std::uint32_t Release() { return count.release(this); }

  // Queries the object it receives before passing it on. S_OK sent with an object that refuses the
  // environment interface reaches the handler as E_NOINTERFACE and null; E_FAIL sent with null
  // skips the query and arrives unchanged.
  HRESULT EnvironmentCompleted(HRESULT errorCode, com::ICoreWebView2Environment* environment) {
    com::ICoreWebView2Environment* typed = nullptr;
    if (environment != nullptr) {
      void* out = nullptr;
      const HRESULT queried =
          environment->vtbl->QueryInterface(environment, &com::IID_ICoreWebView2Environment, &out);
      if (queried != S_OK || out == nullptr) {
        // The query's failure replaces the code the runtime sent. A query that claims S_OK but
        // yields null becomes E_FAIL, so the handler is not told of success without an object.
        errorCode = queried != S_OK ? queried : E_FAIL;
        // Drops whatever a failed query left behind, so that it is neither handed to the handler
        // nor released below.
        out = nullptr;
      }
      typed = static_cast<com::ICoreWebView2Environment*>(out);
    }
    // A callback of the runtime: a panic must not unwind into it.
    panics::Protect([&] {
      if (originalHandler) originalHandler->EnvironmentCompleted(errorCode, typed);
    });
    // Gives back the reference QueryInterface added. It must follow the handler call, which still
    // uses the pointer.
    if (typed != nullptr) typed->vtbl->Release(typed);
    // The handler's own result is dropped; the runtime is answered S_OK in any case.
    return S_OK;
  }

  static const com::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl vtable;
};

const com::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl
    environmentCreatedHandler::vtable{
        [](completedHandler* self, const GUID* iid, void** out) {
          return from(self)->query(iid, out);
        },
        [](completedHandler* self) -> ULONG { return from(self)->AddRef(); },
        [](completedHandler* self) -> ULONG { return from(self)->Release(); },
        [](completedHandler* self, HRESULT errorCode, com::ICoreWebView2Environment* environment) {
          return from(self)->EnvironmentCompleted(errorCode, environment);
        },
    };

using createProc = std::uintptr_t (*)(std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                      std::uintptr_t, std::uintptr_t);

}  // namespace

// Works on the environment of the whole process, so it reaches DLLs loaded into it as well as
// child processes that later inherit its variables.
void preventEnvAndRegistryOverrides() {
  SetEnvironmentVariableW(L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", L"");
  SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"");
  SetEnvironmentVariableW(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"0");
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"");
  SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", L"");
}

Result<> createWebViewEnvironmentWithClientDll(
    const std::string& clientDll, bool fromFixedFolder, const std::string& userDataFolder,
    const environmentOptions& options,
    std::shared_ptr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler) {
  // LoadLibraryExW with LOAD_WITH_ALTERED_SEARCH_PATH, used below, is defined only for an absolute
  // path; the flag makes the DLL's own folder the starting point when its dependencies are looked
  // up.
  if (!isAbsolutePath(clientDll)) return std::unexpected(Error("lpLibFileName must be absolute"));
  auto path = w32::StrictStringToUTF16(clientDll);
  if (!path) return std::unexpected(path.error());
  SetLastError(0);
  // Freed after the call unless the runtime still holds objects of its own.
  const w32::UniqueServerModule module(LoadLibraryExW(
      reinterpret_cast<const wchar_t*>(path->c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!module) {
    return std::unexpected(errs::Wrapf(w32::NewSystemError(GetLastError()), "Loading DLL failed"));
  }

  // Clears what the load may have left, so that the code reported below belongs to the export
  // lookup.
  SetLastError(0);
  auto* create = reinterpret_cast<createProc>(reinterpret_cast<void*>(
      GetProcAddress(module.get(), "CreateWebViewEnvironmentWithOptionsInternal")));
  if (create == nullptr) {
    return std::unexpected(
        errs::Wrapf(w32::NewSystemError(GetLastError()),
                    "Unable to find CreateWebViewEnvironmentWithOptionsInternal entrypoint"));
  }

  // The folder crosses over as a bare pointer that ends at the first zero, so a text with a zero
  // inside is refused here instead of being cut short.
  auto userData = w32::StrictStringToUTF16(userDataFolder);
  if (!userData) return std::unexpected(userData.error());

  // The program's own references, given up on every way out; the runtime takes its own.
  const w32::ComPtr<optionsObject> optionsRef(new optionsObject);
  // Copied, because the runtime may hold the options object longer than the caller's record
  // exists.
  optionsRef->record = options;
  const w32::ComPtr<environmentCreatedHandler> completedRef(new environmentCreatedHandler);
  completedRef->originalHandler = std::move(handler);

  // Runs after the checks and right before the call, so the runtime sees the neutral values even
  // if a variable was changed since start-up.
  preventEnvAndRegistryOverrides();
  SetLastError(0);
  const std::uintptr_t result =
      create(1, fromFixedFolder ? 1 : 0, reinterpret_cast<std::uintptr_t>(userData->c_str()),
             reinterpret_cast<std::uintptr_t>(optionsRef->first()),
             reinterpret_cast<std::uintptr_t>(completedRef->com()));
  // The result is a 32-bit code in a pointer-sized return value, so only the low half counts.
  // Anything but 0 is treated as failure, even a COM success code such as S_FALSE.
  const auto code = static_cast<std::uint32_t>(result);
  if (code != 0) {
    // The last error was cleared just before the call, so a nonzero value was set during it and is
    // preferred. When it is 0 the returned code itself is reported, for example 0x80070005.
    const DWORD lastError = GetLastError();
    return std::unexpected(w32::NewSystemError(lastError != 0 ? lastError : code));
  }
  return {};
}

Result<> CreateCoreWebView2EnvironmentWithOptions(
    std::shared_ptr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler,
    const std::vector<option>& options) {
  environmentOptions record;
  // Applied in list order: with two user data folders in the list, the second one remains.
  for (const auto& apply : options) apply(record);
  std::string clientDll;
  // A named folder rules out the search altogether: if its DLL cannot be found the error is
  // returned, with no fallback to an installed runtime.
  if (!record.browserExecutableFolder.empty()) {
    auto dll = findEmbeddedClientDll(record.browserExecutableFolder);
    if (!dll) return std::unexpected(dll.error());
    clientDll = std::move(*dll);
  } else {
    auto installed = findInstalledClientDll(record.preferCanary);
    if (!installed) return std::unexpected(installed.error());
    clientDll = std::move(installed->clientDll);
  }
  // The flag comes from the same test that chose the branch above, so it agrees with where the DLL
  // was found.
  return createWebViewEnvironmentWithClientDll(clientDll, !record.browserExecutableFolder.empty(),
                                               record.userDataFolder, record, std::move(handler));
}

}  // namespace fenro::internal::webview2::webviewloader
