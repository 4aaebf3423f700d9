#pragma once

// The stand-in's COM objects, shared between its files: the reference counters every object
// keeps, the posting of completions, and what the control table asks of the objects.

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/internal/webview2/pkg/edge/com_interfaces.hpp"
#include "harness/webview2/backend.hpp"
#include "harness/webview2/control.hpp"

namespace harness::webview2 {

namespace com = fenro::internal::webview2::edge::com;

extern std::atomic<std::int64_t> outstanding;  // references held on stand-in objects
extern std::atomic<std::int64_t> live;         // stand-in objects not yet destroyed
extern std::atomic<std::int64_t> addRefs;
extern std::atomic<std::int64_t> releases;
extern std::atomic<std::int32_t> pending;  // completions posted, not yet delivered
extern std::atomic<std::int64_t> beyondVersion;

// The count of a stand-in COM object, which starts with one reference, its creator's. Kept as a
// member: the object's first word must be its vtable pointer.
struct counter {
  std::mutex lock;
  std::uint32_t refs = 1;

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
  std::uint32_t release() {
    ++releases;
    --outstanding;
    std::lock_guard guard(lock);
    return --refs;
  }
};

// Runs `task` later on the calling thread, from its messages, the way the runtime delivers its
// completions; false when it could not be posted.
bool post(std::function<void()> task);

wchar_t* coTaskCopy(const std::wstring& text);

// The stand-in's own version and the later interfaces it answers by default.
[[nodiscard]] std::uint32_t defaultOffered();

// A new environment for the user-data folder, with its one reference for the receiver.
[[nodiscard]] com::ICoreWebView2Environment* newEnvironment(bool refusing,
                                                            std::wstring userDataFolder);
// The user-data folder the environment was created for.
[[nodiscard]] std::wstring userDataFolderOf(com::ICoreWebView2Environment* environment);

struct controllerCreation {
  std::int32_t callResult = 0;
  std::int32_t completionCode = 0;
  bool withController = true;
};

// The state of the control table that the objects read; guarded by controlLock.
struct controlState {
  controllerCreation creation;
  std::uint32_t offered = 0;
  bool holdControllers = false;
  std::vector<std::function<void()>> heldControllers;  // each delivers one completion
  std::int32_t failingRegistration = -1;               // an eventKind, or -1
  std::int32_t failingRegistrationCode = 0;
  compositionStep compositionFailure = compositionStep::none;
  std::int32_t compositionFailureCode = 0;
};
extern std::mutex controlLock;
extern controlState controls;

// Forgets views, requests and cookies.
void resetObjects();

// The control table's reads and events (control.hpp).
std::int32_t viewCount();
double viewValue(std::int32_t view, viewField field);
bool viewTextOf(std::int32_t view, viewText field, std::wstring& out);
std::int64_t settingValue(std::int32_t view, setting which);
std::int32_t handlerCount(std::int32_t view, eventKind kind);
std::int32_t fireWebMessage(std::int32_t view, const wchar_t* source, const wchar_t* topLevelSource,
                            const wchar_t* json, const wchar_t* text, const wchar_t* const* files,
                            std::int32_t fileCount);
std::int32_t fireNavigationStarting(std::int32_t view, const wchar_t* uri,
                                    std::int32_t isUserInitiated, std::int32_t* cancel);
std::int32_t fireNavigationCompleted(std::int32_t view, std::int32_t isSuccess,
                                     std::int32_t webErrorStatus, std::uint64_t navigationId);
std::int32_t firePermissionRequested(std::int32_t view, const wchar_t* uri, std::uint32_t kind,
                                     std::int32_t isUserInitiated, std::int32_t* request);
std::int32_t permissionState(std::int32_t request);
std::int32_t fireWebResourceRequested(std::int32_t view, const wchar_t* method, const wchar_t* uri,
                                      const wchar_t* headers, const std::uint8_t* body,
                                      std::int32_t bodyLength, std::uint32_t resourceContext,
                                      std::int32_t* request);
std::int32_t waitForResponse(std::int32_t request, std::int32_t timeoutMilliseconds);
std::int64_t requestNumberOf(std::int32_t request, requestNumber field);
bool requestTextOf(std::int32_t request, requestText field, std::wstring& out);
std::int32_t responseBody(std::int32_t request, std::uint8_t* buffer, std::int32_t capacity);
std::int32_t fireProcessFailed(std::int32_t view, std::uint32_t kind);
std::int32_t fireContainsFullScreenElementChanged(std::int32_t view, std::int32_t contains);
std::int32_t fireAcceleratorKeyPressed(std::int32_t view, const acceleratorKeyEvent* event,
                                       std::int32_t* handled);
std::int32_t fireMoveFocusRequested(std::int32_t view, std::uint32_t reason, std::int32_t* handled);
std::int32_t fireDevToolsEvent(std::int32_t view, const wchar_t* eventName,
                               const wchar_t* sessionId, const wchar_t* json);
std::int32_t fireCursorChanged(std::int32_t view, std::uintptr_t cursor,
                               std::uint32_t systemCursorId);
std::int32_t fireContextMenuRequested(std::int32_t view, const contextMenuRequest* request,
                                      std::int32_t choose);
std::int32_t fireWebResourceResponseReceived(std::int32_t view, const receivedResponse* response);

// The browser backend, connected to the endpoint on first use (browser_backend.cpp). Its answers
// and events reach the thread that first asked for it; the error says why it cannot be had.
std::expected<backend*, std::wstring> browserBackendFor(const std::wstring& endpoint);
// Closes the browser backend's pages and its profile, as a reset forgets the views.
void resetBrowser();

// The recording backend's reads (recording.cpp).
struct recordingReads {
  static std::int32_t callCount();
  static bool callAt(std::int32_t index, callRecord& out);
  static std::vector<cookieRecord> allCookies();
  static void setScriptResult(const std::wstring& json);
  static void setDevToolsResult(std::int32_t code, const std::wstring& json);
  static void reset();
};

}  // namespace harness::webview2
