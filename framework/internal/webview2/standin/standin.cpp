// A stand-in for the browser runtime's client DLL, for tests under Wine, where no runtime can be
// installed. It is found and loaded the way the real one is and records what the program asks.

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "framework/internal/webview2/standin/backend.hpp"
#include "framework/internal/webview2/standin/control.hpp"
#include "framework/internal/webview2/webviewloader/com_types.hpp"

using namespace fenro::internal::webview2::webviewloader;

namespace fenro::internal::webview2::standin {
namespace {

// The answer of the environment slots that would create a controller or a web resource response; a
// caller must expect both to fail.
constexpr hresult eNotImpl = static_cast<hresult>(0x80004001);

// Includes each object's first reference, so it returns to zero once every holder, the creator
// among them, has released.
std::atomic<std::int64_t> outstanding{0};  // references held on stand-in objects
std::atomic<std::int64_t> live{0};         // stand-in objects not yet destroyed
std::atomic<std::int64_t> addRefs{0};
std::atomic<std::int64_t> releases{0};
// Raised before a completion is posted; lowered once it is delivered or when posting fails.
std::atomic<std::int32_t> pending{0};

// The creation export copies these values when it is called, so a change made afterwards does not
// reach a completion already posted.
struct settings {
  std::int32_t creationResult = 0;
  completionKind kind = completionKind::environment;
  std::int32_t completionCode = 0;
};

// Guards `records` and `current`. It is not recursive: code that holds it must not call
// environmentCreated, which takes it again.
std::mutex stateLock;
std::vector<creationRecord> records;
settings current;

class recordingBackend final : public backend {
 public:
  // Appends a copy, so the index a test passes to the control table is the order of creation since
  // the last reset, starting at 0.
  void environmentCreated(const creationRecord& record) override {
    std::lock_guard guard(stateLock);
    records.push_back(record);
  }
  void newBrowserVersionAvailableAdded(std::int64_t) override {}
  void newBrowserVersionAvailableRemoved(std::int64_t) override {}
};

// The count of a stand-in COM object, which starts with one reference, its creator's. Kept as a
// member: the object's first word must be its vtable pointer.
struct counter {
  // Makes each change of `refs` and the value it returns one step, so exactly one release sees the
  // count reach zero and destroys the object.
  std::mutex lock;
  std::uint32_t refs = 1;

  // The first reference counts as outstanding but not as an AddRef call: an object created and
  // released once adds 0 to addRefCalls and 1 to releaseCalls.
  counter() {
    ++live;
    ++outstanding;
  }
  counter(const counter&) = delete;
  counter& operator=(const counter&) = delete;
  ~counter() { --live; }
  std::uint32_t addRef() {
    ++addRefs;
    ++outstanding;
    std::lock_guard guard(lock);
    return ++refs;
  }
  // The return value is computed before the guard unlocks, so the mutex is already free when the
  // caller deletes the object that contains it.
  std::uint32_t release() {
    ++releases;
    --outstanding;
    std::lock_guard guard(lock);
    return --refs;
  }
};

// Text returned through a COM getter is freed by its receiver with CoTaskMemFree, so it has to
// come from the matching allocator. The size includes the terminator: three characters take (3 +
// 1) * 2 = 8 bytes. Returns null when the allocation fails.
wchar_t* coTaskCopy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// Callers reach these functions by slot position, with IUnknown's three slots first. Moving or
// inserting a slot would send their calls to the wrong function.
struct environmentVtbl {
  unknownVtbl unknown;
  hresult (*CreateCoreWebView2Controller)(void* self, HWND parent, comObject* handler);
  hresult (*CreateWebResourceResponse)(void* self, comObject* content, std::int32_t status,
                                       const wchar_t* reason, const wchar_t* headers,
                                       comObject** response);
  hresult (*GetBrowserVersionString)(void* self, wchar_t** version);
  hresult (*AddNewBrowserVersionAvailable)(void* self, comObject* handler, std::int64_t* token);
  hresult (*RemoveNewBrowserVersionAvailable)(void* self, std::int64_t token);
};

// `vtbl` must stay the first member: its address is what callers hold as the COM pointer, and
// `from` casts that address straight back to the object. Instances have to be made with new,
// because the last release deletes them.
struct environment {
  const environmentVtbl* vtbl = &vtable;
  counter count;
  // An environment that answers only IUnknown, to show how the program treats a wrong object.
  bool refusing = false;
  // Counted per environment from 1, so two environments can hand out the same token.
  std::int64_t nextToken = 1;

  static environment* from(void* self) { return static_cast<environment*>(self); }

  std::uint32_t addRef() { return count.addRef(); }
  std::uint32_t release() {
    // The remaining count is kept in a local because no member may be read once the object is
    // deleted.
    const std::uint32_t left = count.release();
    if (left == 0) delete this;
    return left;
  }

  // The result is cleared before any refusal, so a failed query leaves null and not a stale
  // pointer. A refusing environment still matches IUnknown, but asking it for iidEnvironment gives
  // eNoInterface.
  hresult query(const comGuid* iid, void** out) {
    if (out == nullptr) return ePointer;
    *out = nullptr;
    if (iid == nullptr) return eNoInterface;
    if (*iid == iidIUnknown || (!refusing && *iid == iidEnvironment)) {
      *out = &vtbl;
      // The pointer handed out carries its own reference, which the caller has to release.
      addRef();
      return sOk;
    }
    return eNoInterface;
  }

  static const environmentVtbl vtable;
};

// Filled by position, so the lambdas must keep the order of the slots in environmentVtbl. They
// capture nothing, which lets them convert to plain function pointers; those that need the object
// recover it from `self`.
const environmentVtbl environment::vtable{
    {
        [](void* self, const comGuid* iid, void** out) { return from(self)->query(iid, out); },
        [](void* self) { return from(self)->addRef(); },
        [](void* self) { return from(self)->release(); },
    },
    [](void*, HWND, comObject*) { return eNotImpl; },
    [](void*, comObject*, std::int32_t, const wchar_t*, const wchar_t*, comObject** response) {
      // Nulled even though the call fails, so the caller's variable does not keep an old pointer.
      if (response != nullptr) *response = nullptr;
      return eNotImpl;
    },
    [](void*, wchar_t** version) {
      if (version == nullptr) return ePointer;
      *version = coTaskCopy(L"" FENRO_STANDIN_VERSION);
      // A null copy means the allocation failed, and that is reported as out of memory.
      return *version != nullptr ? sOk : static_cast<hresult>(0x8007000E);
    },
    [](void* self, comObject* handler, std::int64_t* token) {
      // The handler is checked for null but neither stored nor referenced. The first registration
      // answers token 1 and leaves 2 for the next.
      if (handler == nullptr || token == nullptr) return ePointer;
      *token = from(self)->nextToken++;
      currentBackend().newBrowserVersionAvailableAdded(*token);
      return sOk;
    },
    [](void*, std::int64_t token) {
      currentBackend().newBrowserVersionAvailableRemoved(token);
      return sOk;
    },
};

// Completions arrive the way the runtime's do: later, on the creating thread, from its messages.
constexpr UINT completeMessage = WM_APP + 1;

// Allocated by the creation export and carried through the window message as its LPARAM; deliver
// frees it.
struct completion {
  comObject* handler;  // one reference, taken when posted
  completionKind kind;
  hresult code;
};

void deliver(completion* done) {
  comObject* env = nullptr;
  if (done->kind != completionKind::nullEnvironment) {
    auto* created = new environment;
    created->refusing = done->kind == completionKind::refusingEnvironment;
    env = reinterpret_cast<comObject*>(&created->vtbl);
  }
  const auto* vtbl = reinterpret_cast<const environmentCompletedHandlerVtbl*>(done->handler->vtbl);
  vtbl->Invoke(done->handler, done->code, env);
  if (env != nullptr) env->vtbl->Release(env);
  // Balances the AddRef made when the completion was posted; the handler may be destroyed here, so
  // it is not touched afterwards.
  done->handler->vtbl->Release(done->handler);
  delete done;
  // Lowered last, so DllCanUnloadNow keeps answering S_FALSE while the handler is running.
  --pending;
}

// Posted messages reach this procedure when the creating thread dispatches them, so a thread that
// pumps no messages never sees its completion.
LRESULT CALLBACK completionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == completeMessage) {
    deliver(reinterpret_cast<completion*>(lParam));
    DestroyWindow(window);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Looks the module up by an address inside it, which yields this DLL and not the program's
// executable. The load count is left unchanged, so no FreeLibrary is owed.
HMODULE ownModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&completionWindowProc), &module);
  return module;
}

// A message-only window on the creating thread carries one completion and goes with it.
HWND completionWindow() {
  static std::once_flag registered;
  static constexpr wchar_t className[] = L"FenroStandInCompletion";
  // One registration serves every later window. A window class is found by name and module
  // together, which is why registration and creation both pass ownModule().
  std::call_once(registered, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = completionWindowProc;
    wc.hInstance = ownModule();
    wc.lpszClassName = className;
    RegisterClassExW(&wc);
  });
  return CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ownModule(),
                         nullptr);
}

// A failing getter and a null result both read as empty text. The string belongs to the receiver,
// so it is freed once copied.
std::wstring readText(hresult (*getter)(void*, wchar_t**), void* self) {
  wchar_t* value = nullptr;
  if (getter(self, &value) != sOk || value == nullptr) return {};
  std::wstring text(value);
  CoTaskMemFree(value);
  return text;
}

std::optional<std::wstring> variable(const wchar_t* name) {
  // Cleared first so that an error left by an earlier call is not taken for this lookup's.
  SetLastError(0);
  // With no buffer the call returns the size including the terminator, later the length without
  // it. For "abc" that is 4, then 3, and the resize drops the extra unit. A variable set to empty
  // text gives 1, then 0.
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length);
  return value;
}

// The positions matter: the control table picks a name by its index here, 0 to 4, and the same
// strings are the keys under which values are recorded.
constexpr const wchar_t* variableNames[] = {
    L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER",   L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
    L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
    L"WEBVIEW2_USER_DATA_FOLDER",
};

// Copies everything while the creation call is still running, so the record keeps no pointer into
// the program's memory or its options object.
creationRecord recordCreation(std::uintptr_t first, std::uintptr_t fixed,
                              const wchar_t* userDataFolder, comObject* options) {
  creationRecord record;
  wchar_t path[MAX_PATH * 4] = {};
  GetModuleFileNameW(ownModule(), path, static_cast<DWORD>(std::size(path)));
  record.clientDll = path;
  record.firstArgument = first;
  record.fromFixedFolder = fixed;
  // A null folder and an empty one both leave `userDataFolder` empty; this flag tells them apart.
  record.userDataFolderNull = userDataFolder == nullptr;
  if (userDataFolder != nullptr) record.userDataFolder = userDataFolder;
  if (options != nullptr) {
    const auto* vtbl = reinterpret_cast<const environmentOptionsVtbl*>(options->vtbl);
    record.additionalBrowserArguments = readText(vtbl->get_AdditionalBrowserArguments, options);
    record.language = readText(vtbl->get_Language, options);
    record.targetCompatibleBrowserVersion =
        readText(vtbl->get_TargetCompatibleBrowserVersion, options);
    std::int32_t flag = 0;
    if (vtbl->get_AllowSingleSignOnUsingOSPrimaryAccount(options, &flag) == sOk) {
      record.allowSingleSignOn = flag != 0;
    }
    void* second = nullptr;
    // Exclusive access sits on a second interface that the options may not offer. Without it the
    // optional stays empty, which the control table reports as -1. A successful query adds a
    // reference, released below.
    if (options->vtbl->QueryInterface(options, &iidEnvironmentOptions2, &second) == sOk &&
        second != nullptr) {
      auto* options2 = static_cast<comObject*>(second);
      const auto* vtbl2 = reinterpret_cast<const environmentOptions2Vtbl*>(options2->vtbl);
      std::int32_t exclusive = 0;
      if (vtbl2->get_ExclusiveUserDataFolderAccess(options2, &exclusive) == sOk) {
        record.exclusiveUserDataFolderAccess = exclusive != 0;
      }
      options2->vtbl->Release(options2);
    }
  }
  for (const wchar_t* name : variableNames) {
    // An unset variable gets no entry while one set to empty text does, so a test reads -1 for the
    // first and length 0 for the second.
    if (auto value = variable(name)) record.variables[name] = *value;
  }
  return record;
}

// Call with `stateLock` held and keep it while using the pointer, since another creation may move
// the vector's elements. The sign is tested before the cast, which would turn -1 into a huge
// index.
const creationRecord* recordAt(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= records.size()) return nullptr;
  return &records[static_cast<std::size_t>(index)];
}

// Filled by position: the entries must follow the field order of standInControl, or a test would
// call the wrong function.
const standInControl control{
    [] {
      std::lock_guard guard(stateLock);
      return static_cast<std::int32_t>(records.size());
    },
    [](std::int32_t index, creationText field, wchar_t* buffer, std::int32_t capacity) {
      std::lock_guard guard(stateLock);
      const creationRecord* record = recordAt(index);
      if (record == nullptr) return -1;
      const std::wstring* text = nullptr;
      auto fromVariable = [&](std::size_t which) {
        auto found = record->variables.find(variableNames[which]);
        text = found == record->variables.end() ? nullptr : &found->second;
      };
      switch (field) {
        case creationText::clientDll:
          text = &record->clientDll;
          break;
        case creationText::userDataFolder:
          text = &record->userDataFolder;
          break;
        case creationText::additionalBrowserArguments:
          text = &record->additionalBrowserArguments;
          break;
        case creationText::language:
          text = &record->language;
          break;
        case creationText::targetCompatibleBrowserVersion:
          text = &record->targetCompatibleBrowserVersion;
          break;
        case creationText::pipeForScriptDebugger:
          fromVariable(0);
          break;
        case creationText::envAdditionalBrowserArguments:
          fromVariable(1);
          break;
        case creationText::releaseChannelPreference:
          fromVariable(2);
          break;
        case creationText::browserExecutableFolder:
          fromVariable(3);
          break;
        case creationText::envUserDataFolder:
          fromVariable(4);
          break;
      }
      if (text == nullptr) return -1;
      // The full length is returned even when the copy is cut. A text of 10 units with capacity 4
      // copies 3 units and a terminator and returns 10; a null buffer asks for the length alone.
      if (buffer != nullptr && capacity > 0) {
        const std::size_t units = std::min<std::size_t>(text->size(), capacity - 1);
        std::memcpy(buffer, text->data(), units * sizeof(wchar_t));
        buffer[units] = L'\0';
      }
      return static_cast<std::int32_t>(text->size());
    },
    [](std::int32_t index, creationNumber field) -> std::int64_t {
      std::lock_guard guard(stateLock);
      const creationRecord* record = recordAt(index);
      if (record == nullptr) return -1;
      switch (field) {
        case creationNumber::firstArgument:
          return static_cast<std::int64_t>(record->firstArgument);
        case creationNumber::fromFixedFolder:
          return static_cast<std::int64_t>(record->fromFixedFolder);
        case creationNumber::userDataFolderNull:
          return record->userDataFolderNull ? 1 : 0;
        case creationNumber::allowSingleSignOn:
          return record->allowSingleSignOn ? 1 : 0;
        case creationNumber::exclusiveUserDataFolderAccess:
          // -1 is also the answer for a creation that does not exist; creationCount tells the two
          // apart.
          if (!record->exclusiveUserDataFolderAccess) return -1;
          return *record->exclusiveUserDataFolderAccess ? 1 : 0;
      }
      return -1;
    },
    [] { return outstanding.load(); },
    [] { return live.load(); },
    [] { return addRefs.load(); },
    [] { return releases.load(); },
    [] { return pending.load(); },
    [] {
      // Outstanding references, live objects and pending completions are left alone: they describe
      // things that still exist, and zeroing them would let later releases take them below zero.
      std::lock_guard guard(stateLock);
      records.clear();
      current = settings{};
      addRefs = 0;
      releases = 0;
    },
    [](std::int32_t code) {
      std::lock_guard guard(stateLock);
      current.creationResult = code;
    },
    [](completionKind kind, std::int32_t code) {
      // Both values change under one lock, so a creation cannot pair a new kind with an old code.
      std::lock_guard guard(stateLock);
      current.kind = kind;
      current.completionCode = code;
    },
};

}  // namespace

backend& currentBackend() {
  static recordingBackend recording;
  return recording;
}

}  // namespace fenro::internal::webview2::standin

using namespace fenro::internal::webview2::standin;

extern "C" {

// Records the request and schedules its completion, so 0 means the handler will be called later
// and not that an environment exists yet. A configured failure or a null handler returns before
// anything is recorded.
__declspec(dllexport) std::uintptr_t
    CreateWebViewEnvironmentWithOptionsInternal(std::uintptr_t first,
                                                std::uintptr_t fromFixedFolder,
                                                const wchar_t* userDataFolder, comObject* options,
                                                comObject* handler) {
  settings now;
  {
    // The inner scope releases the lock before environmentCreated takes it again below; holding it
    // across that call would deadlock.
    std::lock_guard guard(stateLock);
    now = current;
  }
  // Going through a 32-bit unsigned type keeps the upper half of the result zero: eFail becomes
  // 0x80004005, not 0xFFFFFFFF80004005.
  if (now.creationResult != 0) return static_cast<std::uint32_t>(now.creationResult);
  if (handler == nullptr) return static_cast<std::uint32_t>(ePointer);
  currentBackend().environmentCreated(
      recordCreation(first, fromFixedFolder, userDataFolder, options));

  // The caller may release its handler as soon as this function returns, so the queued completion
  // needs a reference of its own.
  handler->vtbl->AddRef(handler);
  ++pending;
  auto* done = new completion{handler, now.kind, now.completionCode};
  HWND window = completionWindow();
  if (window == nullptr ||
      !PostMessageW(window, completeMessage, 0, reinterpret_cast<LPARAM>(done))) {
    // No message will arrive, so everything deliver would have given back is given back here. The
    // recording made above stays.
    if (window != nullptr) DestroyWindow(window);
    handler->vtbl->Release(handler);
    delete done;
    --pending;
    return static_cast<std::uint32_t>(eFail);
  }
  return 0;
}

// `pending` is checked too because a queued completion has no environment yet and so does not show
// in `outstanding`, though its window procedure lives in this DLL.
HRESULT WINAPI DllCanUnloadNow() {
  return outstanding.load() == 0 && pending.load() == 0 ? S_OK : S_FALSE;
}

// The table belongs to the DLL, so the pointer is good only while the DLL stays loaded.
__declspec(dllexport) const standInControl* StandInControl() {
  return &control;
}

}  // extern "C"
