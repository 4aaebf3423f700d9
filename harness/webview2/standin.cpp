// A stand-in for the browser runtime's client DLL, for tests under Wine, where no runtime can be
// installed. It is found and loaded the way the real one is and records what the program asks.

#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "harness/webview2/cdp_client.hpp"
#include "harness/webview2/objects.hpp"

namespace harness::webview2 {
namespace {

// Acts as the runtime's entry point for creating an environment and gives tests a table of
// functions to steer and inspect it. A creation call takes a copy of the configured outcome, picks
// a backend, records the arguments and posts a task that later invokes the program's handler. That
// task travels through a hidden window, so the calling thread must pump messages for it to run.
// Tests reach the table through StandInControl, set outcomes before the program acts, read the
// records afterwards and reset between runs. Creation state is guarded by stateLock, and the
// controls for later steps by controlLock.
struct settings {
  std::int32_t creationResult = 0;
  completionKind kind = completionKind::environment;
  std::int32_t completionCode = 0;
};

// Guards records and current. It is held for short reads and writes only, not while the program's
// handlers run.
std::mutex stateLock;
std::vector<creationRecord> records;
settings current;

// Completions arrive the way the runtime's do: later, on the creating thread, from its messages.
constexpr UINT completeMessage = WM_APP + 1;

LRESULT CALLBACK completionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == completeMessage) {
    // The message owns the heap task that post() allocated, so it must be run and deleted exactly
    // once.
    auto* task = reinterpret_cast<std::function<void()>*>(lParam);
    (*task)();
    delete task;
    // Counted down after the task has run and been deleted, so DllCanUnloadNow keeps refusing
    // while its code is still executing.
    --pending;
    DestroyWindow(window);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Finds the module by the address of a function inside it, because a null module name would give
// the program's executable instead. The reference count is left unchanged, so there is nothing to
// free.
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
  // The class needs registering once per process; later windows reuse it by name.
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

// The getter allocates the text with the COM allocator and passes ownership, so it is copied and
// freed here. Any result other than S_OK, or a null text, gives an empty string.
template <class Self>
std::wstring readText(com::ComProc<HRESULT, Self*, LPWSTR*> getter, Self* self) {
  wchar_t* value = nullptr;
  if (getter(self, &value) != S_OK || value == nullptr) return {};
  std::wstring text(value);
  CoTaskMemFree(value);
  return text;
}

// Copies a text for the control table: NUL-terminated, cut to `capacity`; returns its length.
std::int32_t copyOut(const std::wstring& text, wchar_t* buffer, std::int32_t capacity) {
  if (buffer != nullptr && capacity > 0) {
    // Leaves room for the terminator: a text of 10 units with capacity 4 copies 3 units and the
    // NUL.
    const std::size_t units = std::min<std::size_t>(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), units * sizeof(wchar_t));
    buffer[units] = L'\0';
  }
  // The uncut length, so a caller can see that the text was shortened or ask for the size with a
  // null buffer.
  return static_cast<std::int32_t>(text.size());
}

// Tells an unset variable, nullopt, from one set to an empty text.
std::optional<std::wstring> variable(const wchar_t* name) {
  // Clears any older error code, which could otherwise be mistaken for this call's result when the
  // size is 0.
  SetLastError(0);
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  // The first call counts the terminator and the second doesn't: "abc" gives size 4, then length
  // 3, and the resize drops the extra unit.
  value.resize(length);
  return value;
}

// The positions matter: the control table's text reader picks these names by index 0 to 4, so a
// reordering here needs the same change there.
constexpr const wchar_t* variableNames[] = {
    L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER",   L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
    L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
    L"WEBVIEW2_USER_DATA_FOLDER",
};

// Copies everything out of the options during the call, so the record stays readable after the
// program has released them.
creationRecord recordCreation(std::uintptr_t first, std::uintptr_t fixed,
                              const wchar_t* userDataFolder,
                              com::ICoreWebView2EnvironmentOptions* options) {
  creationRecord record;
  wchar_t path[MAX_PATH * 4] = {};
  GetModuleFileNameW(ownModule(), path, static_cast<DWORD>(std::size(path)));
  record.clientDll = path;
  record.firstArgument = first;
  record.fromFixedFolder = fixed;
  // Kept apart from the text, since a null folder and an empty one would otherwise look the same.
  record.userDataFolderNull = userDataFolder == nullptr;
  if (userDataFolder != nullptr) record.userDataFolder = userDataFolder;
  if (options != nullptr) {
    const auto* vtbl = options->vtbl;
    record.additionalBrowserArguments = readText(vtbl->GetAdditionalBrowserArguments, options);
    record.language = readText(vtbl->GetLanguage, options);
    record.targetCompatibleBrowserVersion =
        readText(vtbl->GetTargetCompatibleBrowserVersion, options);
    BOOL flag = 0;
    if (vtbl->GetAllowSingleSignOnUsingOSPrimaryAccount(options, &flag) == S_OK) {
      record.allowSingleSignOn = flag != 0;
    }
    void* second = nullptr;
    // The second interface is optional for the program's object. If it is missing, the exclusive
    // access value stays unset, which the control table reports as -1 rather than 0.
    if (vtbl->QueryInterface(options, &com::IID_ICoreWebView2EnvironmentOptions2, &second) ==
            S_OK &&
        second != nullptr) {
      auto* options2 = static_cast<com::ICoreWebView2EnvironmentOptions2*>(second);
      BOOL exclusive = 0;
      if (options2->vtbl->GetExclusiveUserDataFolderAccess(options2, &exclusive) == S_OK) {
        record.exclusiveUserDataFolderAccess = exclusive != 0;
      }
      // Returns the reference QueryInterface gave out; the options pointer itself is only
      // borrowed.
      options2->vtbl->Release(options2);
    }
  }
  for (const wchar_t* name : variableNames) {
    // Only variables that exist are entered, so a lookup can later tell unset from empty.
    if (auto value = variable(name)) record.variables[name] = *value;
  }
  return record;
}

// The pointer leads into the vector, so hold stateLock while using it: a push_back may move the
// records. A negative or too large index gives null.
const creationRecord* recordAt(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= records.size()) return nullptr;
  return &records[static_cast<std::size_t>(index)];
}

// Filled by position with functions and lambdas that capture nothing, so the order must match the
// fields of standInControl. Inserting an entry in the middle shifts those after it.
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
        // A variable that wasn't set leaves text null, so the reader returns -1, while one set to
        // an empty text returns length 0.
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
      return copyOut(*text, buffer, capacity);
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
          // Three outcomes: -1 when the options didn't tell, otherwise 1 or 0.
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
      {
        std::lock_guard guard(stateLock);
        records.clear();
        current = settings{};
      }
      std::vector<std::function<void()>> held;
      {
        std::lock_guard guard(controlLock);
        // Moves the held deliveries out before the next line replaces controls, which would
        // destroy them without running them. They run after the lock is released, so they can take
        // controlLock themselves.
        held.swap(controls.heldControllers);
        controls = controlState{};
        controls.offered = defaultOffered();
      }
      // What a test left held is delivered, so that its references come back.
      for (auto& deliver : held) deliver();
      // Comes after the deliveries, which may still create or use objects that these resets clear
      // away.
      resetBrowser();
      useBackend(nullptr);
      resetObjects();
      recordingReads::reset();
      // The counters are zeroed last, since the deliveries and resets above can add and release
      // references that would otherwise count towards the next test. outstanding, live and pending
      // are not zeroed here.
      addRefs = 0;
      releases = 0;
      beyondVersion = 0;
    },
    [](std::int32_t code) {
      std::lock_guard guard(stateLock);
      current.creationResult = code;
    },
    [](completionKind kind, std::int32_t code) {
      std::lock_guard guard(stateLock);
      current.kind = kind;
      current.completionCode = code;
    },
    [](std::int32_t callResult, std::int32_t completionCode, std::int32_t withController) {
      std::lock_guard guard(controlLock);
      controls.creation = {callResult, completionCode, withController != 0};
    },
    &viewCount,
    &viewValue,
    [](std::int32_t view, viewText field, wchar_t* buffer, std::int32_t capacity) {
      std::wstring text;
      if (!viewTextOf(view, field, text)) return -1;
      return copyOut(text, buffer, capacity);
    },
    &settingValue,
    &handlerCount,
    [] { return recordingReads::callCount(); },
    [](std::int32_t index) {
      callRecord call;
      return recordingReads::callAt(index, call) ? static_cast<std::int32_t>(call.kind) : -1;
    },
    [](std::int32_t index) {
      callRecord call;
      return recordingReads::callAt(index, call) ? call.view : -1;
    },
    [](std::int32_t index, std::int32_t which, wchar_t* buffer, std::int32_t capacity) {
      callRecord call;
      // Checks the index and which text, 0 to 2, together; either being out of range gives -1.
      if (!recordingReads::callAt(index, call) || which < 0 || which > 2) return -1;
      return copyOut(call.texts[which], buffer, capacity);
    },
    [](std::int32_t index, std::int32_t which) {
      callRecord call;
      if (!recordingReads::callAt(index, call) || which < 0 ||
          static_cast<std::size_t>(which) >= std::size(call.numbers)) {
        return -1.0;
      }
      return call.numbers[which];
    },
    [](const wchar_t* json) { recordingReads::setScriptResult(json != nullptr ? json : L""); },
    [](std::int32_t code, const wchar_t* json) {
      recordingReads::setDevToolsResult(code, json != nullptr ? json : L"");
    },
    [] {
      std::lock_guard guard(controlLock);
      return controls.offered;
    },
    [](std::uint32_t mask) {
      std::lock_guard guard(controlLock);
      controls.offered = mask;
    },
    [] { return beyondVersion.load(); },
    &fireWebMessage,
    &fireNavigationStarting,
    &fireNavigationCompleted,
    &firePermissionRequested,
    &permissionState,
    &fireWebResourceRequested,
    &waitForResponse,
    &requestNumberOf,
    [](std::int32_t request, requestText field, wchar_t* buffer, std::int32_t capacity) {
      std::wstring text;
      if (!requestTextOf(request, field, text)) return -1;
      return copyOut(text, buffer, capacity);
    },
    &responseBody,
    &fireProcessFailed,
    &fireContainsFullScreenElementChanged,
    &fireAcceleratorKeyPressed,
    &fireMoveFocusRequested,
    &fireDevToolsEvent,
    [] { return static_cast<std::int32_t>(recordingReads::allCookies().size()); },
    [](std::int32_t index, cookieField field, wchar_t* buffer, std::int32_t capacity) {
      // Works on a local list, so the reference taken from it below stays valid until the lambda
      // returns.
      const auto cookies = recordingReads::allCookies();
      if (index < 0 || static_cast<std::size_t>(index) >= cookies.size()) return -1;
      const auto& cookie = cookies[static_cast<std::size_t>(index)];
      const std::wstring* texts[] = {&cookie.name, &cookie.value, &cookie.domain, &cookie.path};
      // The field's number is used directly as the index, so texts must stand in the order of
      // cookieField.
      const auto at = static_cast<std::size_t>(field);
      if (at >= std::size(texts)) return -1;
      return copyOut(*texts[at], buffer, capacity);
    },
    [](std::int32_t index, cookieNumber field) {
      const auto cookies = recordingReads::allCookies();
      if (index < 0 || static_cast<std::size_t>(index) >= cookies.size()) return -1.0;
      const auto& cookie = cookies[static_cast<std::size_t>(index)];
      switch (field) {
        case cookieNumber::expires:
          return cookie.expires;
        case cookieNumber::isHttpOnly:
          return cookie.httpOnly ? 1.0 : 0.0;
        case cookieNumber::isSecure:
          return cookie.secure ? 1.0 : 0.0;
        case cookieNumber::sameSite:
          return static_cast<double>(cookie.sameSite);
      }
      return -1.0;
    },
    [](const wchar_t* name, const wchar_t* value, const wchar_t* domain, const wchar_t* path,
       double expires, std::int32_t isHttpOnly, std::int32_t isSecure, std::int32_t sameSite) {
      cookieRecord cookie;
      cookie.name = name != nullptr ? name : L"";
      cookie.value = value != nullptr ? value : L"";
      cookie.domain = domain != nullptr ? domain : L"";
      // A missing path becomes the root path; the other null texts become empty.
      cookie.path = path != nullptr ? path : L"/";
      cookie.expires = expires;
      cookie.httpOnly = isHttpOnly != 0;
      cookie.secure = isSecure != 0;
      cookie.sameSite = sameSite;
      currentBackend().addOrUpdateCookie(-1, cookie);
    },
    [](std::int32_t hold) {
      std::vector<std::function<void()>> held;
      {
        std::lock_guard guard(controlLock);
        controls.holdControllers = hold != 0;
        // Turning the hold off takes out what has gathered and delivers it after the lock is gone,
        // in the order held. Turning it on delivers nothing.
        if (hold == 0) held.swap(controls.heldControllers);
      }
      for (auto& deliver : held) deliver();
    },
    [](eventKind kind, std::int32_t code) {
      std::lock_guard guard(controlLock);
      // One event kind can fail at a time, since a new call replaces the last. Code 0 switches the
      // failure off by storing -1 in place of a kind.
      controls.failingRegistration = code != 0 ? static_cast<std::int32_t>(kind) : -1;
      controls.failingRegistrationCode = code;
    },
    [](compositionStep step, std::int32_t code) {
      std::lock_guard guard(controlLock);
      controls.compositionFailure = step;
      controls.compositionFailureCode = code;
    },
    &fireCursorChanged,
    &fireContextMenuRequested,
    &fireWebResourceResponseReceived,
};

}  // namespace

// Queues a task for the calling thread, which must pump messages for it to run. False means the
// task was dropped without running, so the caller has to undo what it prepared, such as a
// reference taken for it.
bool post(std::function<void()> task) {
  auto* held = new std::function<void()>(std::move(task));
  // Counted before the message is sent, so a waiting task is never missing from the count.
  ++pending;
  HWND window = completionWindow();
  if (window == nullptr ||
      !PostMessageW(window, completeMessage, 0, reinterpret_cast<LPARAM>(held))) {
    // The window normally destroys itself after its task; with no message on the way, that has to
    // happen here.
    if (window != nullptr) DestroyWindow(window);
    delete held;
    --pending;
    return false;
  }
  return true;
}

// The later interfaces start as the version has them.
const bool offeredAtStart = [] {
  std::lock_guard guard(controlLock);
  controls.offered = defaultOffered();
  return true;
}();

}  // namespace harness::webview2

using namespace harness::webview2;

extern "C" {

__declspec(dllexport) std::uintptr_t CreateWebViewEnvironmentWithOptionsInternal(
    std::uintptr_t first, std::uintptr_t fromFixedFolder, const wchar_t* userDataFolder,
    com::ICoreWebView2EnvironmentOptions* options, com::IUnknown* handler) {
  // A copy taken under the lock. The posted task uses it too, so a test that changes the settings
  // meanwhile affects the next creation, not this one.
  settings now;
  {
    std::lock_guard guard(stateLock);
    now = current;
  }
  // A configured failure returns before anything is recorded or posted, so the handler isn't
  // invoked.
  if (now.creationResult != 0) return static_cast<std::uint32_t>(now.creationResult);
  // Going through a 32-bit unsigned type stops sign extension into the wider return type:
  // E_POINTER comes back as 0x80004003, not 0xFFFFFFFF80004003.
  if (handler == nullptr) return static_cast<std::uint32_t>(E_POINTER);
  // The harness names a running browser to serve pages for real; without one, pages are scripted.
  if (auto endpoint = variable(L"HARNESS_WEBVIEW2_BROWSER"); endpoint && !endpoint->empty()) {
    auto browser = browserBackendFor(*endpoint);
    if (!browser) {
      std::fprintf(stderr, "stand-in runtime: %s\n", utf8Of(browser.error()).c_str());
      // When the named browser can't be used the creation fails here, rather than falling back to
      // scripted pages.
      return static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED));
    }
    useBackend(*browser);
  } else {
    useBackend(nullptr);
  }
  // The options are read now and not in the posted task, which doesn't use them.
  const creationRecord record = recordCreation(first, fromFixedFolder, userDataFolder, options);
  {
    std::lock_guard guard(stateLock);
    records.push_back(record);
  }
  currentBackend().environmentCreated(record);

  // Keeps the handler alive until the task has run. Each outcome has one matching Release: at the
  // end of the task, or below when posting fails.
  handler->vtbl->AddRef(handler);
  const bool posted = post([handler, now, folder = record.userDataFolder] {
    com::ICoreWebView2Environment* env = nullptr;
    // With nullEnvironment the handler is still invoked with the configured code, but gets a null
    // pointer.
    if (now.kind != completionKind::nullEnvironment) {
      env = newEnvironment(now.kind == completionKind::refusingEnvironment, folder);
    }
    auto* typed =
        reinterpret_cast<com::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*>(handler);
    typed->vtbl->Invoke(typed, now.completionCode, env);
    // Drops the creator's reference after Invoke, so the environment lives on only if the program
    // added its own.
    if (env != nullptr) env->vtbl->Release(env);
    handler->vtbl->Release(handler);
  });
  if (!posted) {
    handler->vtbl->Release(handler);
    return static_cast<std::uint32_t>(E_FAIL);
  }
  return 0;
}

HRESULT WINAPI DllCanUnloadNow() {
  // Waiting tasks count as well as live objects, because their window procedure and code are in
  // this module and unloading it would leave the messages nothing to run.
  return outstanding.load() == 0 && pending.load() == 0 ? S_OK : S_FALSE;
}

// The table is static: the pointer stays good while the module is loaded, and the caller doesn't
// free it.
__declspec(dllexport) const standInControl* StandInControl() {
  return &control;
}

}  // extern "C"
