#pragma once

// The seam between the stand-in's COM objects and whatever serves them. The objects keep the COM
// side (references, handlers, argument objects); everything the program asks of the browser goes
// through these calls. The recording backend only remembers what was asked; the browser backend
// (browser_backend.cpp) drives a real browser and answers later, through the completions below.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/webview2/control.hpp"

namespace harness::webview2 {

struct creationRecord {
  std::wstring clientDll;
  std::uintptr_t firstArgument = 0;
  std::uintptr_t fromFixedFolder = 0;
  bool userDataFolderNull = false;
  std::wstring userDataFolder;
  std::wstring additionalBrowserArguments;
  std::wstring language;
  std::wstring targetCompatibleBrowserVersion;
  bool allowSingleSignOn = false;
  std::optional<bool> exclusiveUserDataFolderAccess;
  // The WEBVIEW2_* variables by name; absent when unset.
  std::map<std::wstring, std::wstring> variables;
};

// One thing the program asked of a webview, in the order asked (fields per kind in control.hpp).
struct callRecord {
  std::int32_t view = -1;
  callKind kind = callKind::controllerCreated;
  std::wstring texts[3];
  double numbers[5] = {0, 0, 0, 0, 0};
};

struct cookieRecord {
  std::wstring name;
  std::wstring value;
  std::wstring domain;
  std::wstring path;
  double expires = -1;  // -1: a session cookie
  bool httpOnly = false;
  bool secure = false;
  std::int32_t sameSite = 0;
};

class backend {
 public:
  virtual ~backend() = default;
  virtual void environmentCreated(const creationRecord& record) = 0;
  virtual void newBrowserVersionAvailableAdded(std::int64_t token) = 0;
  virtual void newBrowserVersionAvailableRemoved(std::int64_t token) = 0;

  // Every page, controller and settings request of the program; `view` is the webview's index.
  virtual void called(const callRecord& call) = 0;
  // The result JSON of a script the program ran.
  virtual std::wstring scriptResult(std::int32_t view, const std::wstring& script) = 0;
  // Runs a script and calls `done` (when not empty) with its result code and JSON later, on the
  // view's thread; false when that cannot happen. By default the answer is scriptResult's.
  using scriptDone = std::function<void(std::int32_t code, const std::wstring& json)>;
  virtual bool executeScript(std::int32_t view, const std::wstring& script, scriptDone done);
  // The answer to a DevTools protocol call: its result code and JSON.
  virtual std::pair<std::int32_t, std::wstring> devToolsResult(std::int32_t view,
                                                               const std::wstring& session,
                                                               const std::wstring& method,
                                                               const std::wstring& parameters) = 0;
  // Makes the call and calls `done` with the answer later, on the view's thread; false when that
  // cannot happen. By default the answer is devToolsResult's.
  using devToolsDone = std::function<void(std::int32_t code, const std::wstring& json)>;
  virtual bool callDevTools(std::int32_t view, const std::wstring& session,
                            const std::wstring& method, const std::wstring& parameters,
                            devToolsDone done);

  // A mouse or keyboard message the view's window took, for the page (the recording backend
  // lets it go).
  virtual void viewInput(std::int32_t /*view*/, std::uint32_t /*message*/,
                         std::uintptr_t /*wParam*/, std::intptr_t /*lParam*/) {}

  // The cookies of the profile of webview `view` (-1: of the latest environment's profile).
  virtual std::vector<cookieRecord> cookies(const std::wstring& uri) = 0;
  // Calls `done` later, on the calling thread, with the cookies that would be sent to `uri` (all
  // when it is empty); false when that cannot happen. By default the answer is cookies()'s.
  using cookiesDone = std::function<void(std::vector<cookieRecord>)>;
  virtual bool listCookies(std::int32_t view, const std::wstring& uri, cookiesDone done);
  virtual void addOrUpdateCookie(std::int32_t view, const cookieRecord& cookie) = 0;
  // Removes the cookies matching every non-empty field of the pattern (name, domain, path) and,
  // when `uri` is not empty, those that would be sent to it.
  virtual void deleteCookies(std::int32_t view, const std::wstring& name,
                             const std::wstring& domain, const std::wstring& path,
                             const std::wstring& uri) = 0;
  virtual void deleteAllCookies(std::int32_t view) = 0;
};

// Whether the cookie would be sent to the http(s) URI (domain and path match).
bool cookieSentTo(const cookieRecord& cookie, const std::wstring& uri);

// The backend the objects call: the one chosen at the last environment creation, the recording one
// after a reset.
backend& currentBackend();
backend& recordingBackend();
// Null chooses the recording backend.
void useBackend(backend* chosen);

}  // namespace harness::webview2
