#pragma once

// What a test asks of the stand-in runtime, resolved from the DLL with GetProcAddress
// ("StandInControl"). Plain C types only: the DLL and the test each carry their own C++ runtime.

#include <cstdint>

namespace harness::webview2 {

// Texts recorded for each environment creation.
enum class creationText : std::int32_t {
  clientDll,  // the path the stand-in was loaded from
  userDataFolder,
  additionalBrowserArguments,
  language,
  targetCompatibleBrowserVersion,
  // The WEBVIEW2_* variables as the stand-in saw them; an unset variable has no text.
  pipeForScriptDebugger,
  envAdditionalBrowserArguments,
  releaseChannelPreference,
  browserExecutableFolder,
  envUserDataFolder,
};

// Numbers recorded for each environment creation.
enum class creationNumber : std::int32_t {
  firstArgument,
  fromFixedFolder,
  userDataFolderNull,  // 1 when the folder pointer was null
  allowSingleSignOn,
  exclusiveUserDataFolderAccess,  // -1 when the options lack their second interface
};

// How the stand-in completes a creation.
enum class completionKind : std::int32_t {
  environment,         // a working environment and the configured code
  nullEnvironment,     // no environment, the configured code
  refusingEnvironment  // an object that answers no environment interface
};

// What the program asked of a webview (`callText` / `callNumber` fields per kind; unlisted fields
// are empty or 0).
enum class callKind : std::int32_t {
  controllerCreated,      // number 0: parent window, text 0: the environment's user-data folder
  navigate,               // text 0: URI
  navigateToString,       // text 0: HTML
  scriptAdded,            // text 0: script, text 1: its id
  scriptRemoved,          // text 1: id
  scriptExecuted,         // text 0: script
  messagePostedAsString,  // text 0: message
  messagePostedAsJson,    // text 0: JSON
  filterAdded,            // text 0: URI pattern, number 0: resource context
  filterRemoved,          // the same
  settingChanged,     // number 0: the `setting` (-1 for the user agent, then in text 0), number 1:
                      // value
  boundsChanged,      // numbers 0 and 1: left and top (viewValue has all four)
  visibilityChanged,  // number 0: 1 visible
  zoomFactorChanged,  // number 0: factor
  parentWindowChanged,                     // number 0: window
  focusMoved,                              // number 0: reason
  parentWindowPositionChanged,             //
  defaultBackgroundColorChanged,           // number 0: colour word, A in the lowest byte
  boundsModeChanged,                       // number 0: mode
  rasterizationScaleChanged,               // number 0: scale
  shouldDetectMonitorScaleChangesChanged,  // number 0: 1 detect
  allowExternalDropChanged,                // number 0: 1 allowed
  devToolsWindowOpened,                    //
  devToolsMethodCalled,                    // text 0: method, text 1: parameters, text 2: session id
  devToolsEventSubscribed,                 // text 0: event name
  virtualHostMapped,                       // text 0: host, text 1: folder, number 0: access kind
  virtualHostUnmapped,                     // text 0: host
  closed,                                  //
  cookieAddedOrUpdated,                    // text 0: name, text 1: domain, text 2: path
  cookiesDeleted,                          // text 0: name, text 1: domain, text 2: path or URI
  allCookiesDeleted,                       //
  handlerAdded,  // number 0: the eventKind, number 1: the result code (0 when registered)
  reloaded,
  rootVisualTargetChanged,  // number 0: the target's address (0 for none), number 1: result code
  mouseInputSent,           // numbers 0 to 4: kind, virtual keys, mouse data, x, y
  wentBack,
  wentForward,
  // The context menu as it was shown, after the program's handlers: text 0: the items' labels,
  // one per line, "-" for a separator; numbers 0 and 1: the point in the view.
  contextMenuShown,
  // The item chosen from it: text 0: its label, text 1: its name; number 0: its command id,
  // number 1: 1 for one of the program's own items (whose selection the program hears of).
  contextMenuItemChosen,
};

// The settings of a webview.
enum class setting : std::int32_t {
  isScriptEnabled,
  isWebMessageEnabled,
  areDefaultScriptDialogsEnabled,
  isStatusBarEnabled,
  areDevToolsEnabled,
  areDefaultContextMenusEnabled,
  areHostObjectsAllowed,
  isZoomControlEnabled,
  isBuiltInErrorPageEnabled,
  areBrowserAcceleratorKeysEnabled,
  isPasswordAutosaveEnabled,
  isGeneralAutofillEnabled,
  isPinchZoomEnabled,
  isSwipeNavigationEnabled,
  hiddenPdfToolbarItems,
  isReputationCheckingRequired,
  isNonClientRegionSupportEnabled,
  count
};

// The state of a webview and its controller.
enum class viewField : std::int32_t {
  boundsLeft,
  boundsTop,
  boundsRight,
  boundsBottom,
  isVisible,
  zoomFactor,
  parentWindow,
  defaultBackgroundColor,  // colour word, A in the lowest byte
  boundsMode,
  rasterizationScale,
  shouldDetectMonitorScaleChanges,
  allowExternalDrop,
  containsFullScreenElement,
  closed,
  isComposition,     // 1 when a composition controller hosts the view
  rootVisualTarget,  // the address of the visual the view renders into, 0 for none
  window,            // the view's own child window in its parent; 0 when it has none
  framesShown,       // page frames handed to that window to paint
};

enum class viewText : std::int32_t { source, userAgent };

// The event kinds a program can register for; counts of live registrations per kind.
enum class eventKind : std::int32_t {
  navigationStarting,
  contentLoading,
  sourceChanged,
  historyChanged,
  navigationCompleted,
  frameNavigationStarting,
  frameNavigationCompleted,
  scriptDialogOpening,
  permissionRequested,
  processFailed,
  webMessageReceived,
  newWindowRequested,
  documentTitleChanged,
  containsFullScreenElementChanged,
  webResourceRequested,
  windowCloseRequested,
  webResourceResponseReceived,
  domContentLoaded,
  zoomFactorChanged,
  moveFocusRequested,
  gotFocus,
  lostFocus,
  acceleratorKeyPressed,
  rasterizationScaleChanged,
  cursorChanged,
  contextMenuRequested,
  count
};

// Later interfaces the stand-in answers; by default those its version has.
enum offeredInterface : std::uint32_t {
  offersWebView2_2 = 1u << 0,
  offersWebView2_3 = 1u << 1,
  offersWebView2_11 = 1u << 2,
  offersController2 = 1u << 3,
  offersController3 = 1u << 4,
  offersController4 = 1u << 5,
  offersSettings2 = 1u << 6,
  offersSettings3 = 1u << 7,
  offersSettings4 = 1u << 8,
  offersSettings5 = 1u << 9,
  offersSettings6 = 1u << 10,
  offersSettings9 = 1u << 11,
  // The web-message arguments' second version (attached objects).
  offersWebMessageArgs2 = 1u << 12,
  offersDevToolsEventArgs2 = 1u << 13,
  // The environment's third version, which creates composition controllers.
  offersEnvironment3 = 1u << 14,
  // The environment's ninth version, which makes the program's own context-menu items.
  offersEnvironment9 = 1u << 15,
};

// The steps of composition hosting that a test can make fail.
enum class compositionStep : std::int32_t {
  none,
  creationCall,      // CreateCoreWebView2CompositionController answers the (failing) code
  completion,        // the completion brings the code and no controller (S_OK shows a bare one)
  rootVisualTarget,  // PutRootVisualTarget answers the code and keeps no target
};

// One accelerator key event as the runtime reports it.
struct acceleratorKeyEvent {
  std::uint32_t kind;  // COREWEBVIEW2_KEY_EVENT_KIND
  std::uint32_t virtualKey;
  std::int32_t lParam;
  std::uint32_t repeatCount;
  std::uint32_t scanCode;
  std::int32_t isExtendedKey;
  std::int32_t isMenuKeyDown;
  std::int32_t wasKeyDown;
  std::int32_t isKeyReleased;
};

// A web resource request and what the program answered.
enum class requestNumber : std::int32_t {
  answered,     // 1 once the runtime has the answer: the handlers returned, or the deferral ran
  deferred,     // 1 when the program took a deferral
  hasResponse,  // 1 when the program put a response
  statusCode,   // of the response
};
enum class requestText : std::int32_t {
  reasonPhrase,     // of the response
  responseHeaders,  // "Name: value" lines, each ended by CR LF, in order
  requestHeaders,   // the request's headers after the handlers (the program may add some)
};

// What a context menu is asked for: what lies under the pointer (COREWEBVIEW2_CONTEXT_MENU_TARGET_
// KIND: page, image, selected text, audio, video) and where. Null texts are absent ones: no link,
// no selection.
struct contextMenuRequest {
  std::uint32_t kind;
  std::int32_t isEditable;
  std::int32_t isRequestedForMainFrame;
  const wchar_t* pageUri;
  const wchar_t* frameUri;
  const wchar_t* linkUri;
  const wchar_t* linkText;
  const wchar_t* sourceUri;
  const wchar_t* selectionText;
  std::int32_t x;
  std::int32_t y;
};

// One response a page received, as the runtime reports it with the request it answers; headers as
// "Name: value" lines separated by CR LF.
struct receivedResponse {
  const wchar_t* method;
  const wchar_t* uri;
  const wchar_t* requestHeaders;
  std::int32_t statusCode;
  const wchar_t* reasonPhrase;
  const wchar_t* responseHeaders;
};

enum class cookieField : std::int32_t { name, value, domain, path };
enum class cookieNumber : std::int32_t { expires, isHttpOnly, isSecure, sameSite };

extern "C" struct standInControl {
  std::int32_t (*creationCount)();
  // Copies the text into `buffer` (NUL-terminated, cut to `capacity`) and returns its length in
  // UTF-16 units; -1 when the creation, field or variable does not exist.
  std::int32_t (*creationText)(std::int32_t index, creationText field, wchar_t* buffer,
                               std::int32_t capacity);
  std::int64_t (*creationNumber)(std::int32_t index, creationNumber field);
  // References the stand-in's objects hold from the program, and objects still alive.
  std::int64_t (*outstandingReferences)();
  std::int64_t (*liveObjects)();
  // AddRef and Release calls made on stand-in objects since the last reset.
  std::int64_t (*addRefCalls)();
  std::int64_t (*releaseCalls)();
  // Completions posted but not yet delivered.
  std::int32_t (*pendingCompletions)();
  // Forgets the recordings, views, requests and cookies and restores the defaults below.
  void (*reset)();
  // The creation export answers `code` (0 by default) and does nothing else when it is not 0.
  void (*setCreationResult)(std::int32_t code);
  void (*setCompletion)(completionKind kind, std::int32_t code);

  // ---- Webviews: view i is the webview of the i-th controller created since the reset ----

  // CreateCoreWebView2Controller answers `callResult`; when that is 0 the completion brings
  // `completionCode` and, when `withController` is not 0, a controller.
  void (*setControllerCreation)(std::int32_t callResult, std::int32_t completionCode,
                                std::int32_t withController);
  std::int32_t (*viewCount)();
  // -1 for a view that does not exist.
  double (*viewValue)(std::int32_t view, viewField field);
  // As creationText.
  std::int32_t (*viewText)(std::int32_t view, viewText field, wchar_t* buffer,
                           std::int32_t capacity);
  // -1 for a view that does not exist.
  std::int64_t (*settingValue)(std::int32_t view, setting which);
  // Live registrations of one event kind on the view.
  std::int32_t (*handlerCount)(std::int32_t view, eventKind kind);

  // The program's requests, in order, across views.
  std::int32_t (*callCount)();
  // -1 for an index out of range.
  std::int32_t (*callKindAt)(std::int32_t index);
  std::int32_t (*callViewAt)(std::int32_t index);
  std::int32_t (*callText)(std::int32_t index, std::int32_t which, wchar_t* buffer,
                           std::int32_t capacity);
  // -1 for an index or number (0 to 4) out of range.
  double (*callNumber)(std::int32_t index, std::int32_t which);

  // The result JSON of every script run with a completion handler ("null" by default).
  void (*setScriptResult)(const wchar_t* json);
  // The answer of every DevTools protocol call ("{}" and S_OK by default).
  void (*setDevToolsResult)(std::int32_t code, const wchar_t* json);
  // Later interfaces answered (a mask of offeredInterface).
  std::uint32_t (*offeredInterfaces)();
  void (*setOfferedInterfaces)(std::uint32_t mask);
  // Calls that reached a slot of an interface version the object does not have.
  std::int64_t (*beyondVersionCalls)();

  // ---- Events, fired into the program on the calling thread. Each returns the number of
  // handlers invoked, or -1 when the view does not exist or is closed. ----

  // A message of the top-level document (`source`): the runtime raises the webview's event for
  // that document alone, so no frame can post one here; the browser backend likewise drops what
  // a frame posts. `text` null: the message is no string (TryGetWebMessageAsString fails).
  // `topLevelSource` null leaves the webview's source as it is. The attached files become the
  // message's additional objects, a null entry an object that is no file; without files the
  // collection is absent.
  std::int32_t (*fireWebMessage)(std::int32_t view, const wchar_t* source,
                                 const wchar_t* topLevelSource, const wchar_t* json,
                                 const wchar_t* text, const wchar_t* const* files,
                                 std::int32_t fileCount);
  // `cancel` receives 1 when a handler cancelled the navigation.
  std::int32_t (*fireNavigationStarting)(std::int32_t view, const wchar_t* uri,
                                         std::int32_t isUserInitiated, std::int32_t* cancel);
  std::int32_t (*fireNavigationCompleted)(std::int32_t view, std::int32_t isSuccess,
                                          std::int32_t webErrorStatus, std::uint64_t navigationId);
  // `request` receives the request's number for permissionState.
  std::int32_t (*firePermissionRequested)(std::int32_t view, const wchar_t* uri, std::uint32_t kind,
                                          std::int32_t isUserInitiated, std::int32_t* request);
  // The state the program set; -1 while its deferral is open, -2 for an unknown request.
  std::int32_t (*permissionState)(std::int32_t request);
  // `headers` are "Name: value" lines separated by CR LF; an empty body gives no content stream.
  // `request` receives the request's number for the reads below.
  std::int32_t (*fireWebResourceRequested)(std::int32_t view, const wchar_t* method,
                                           const wchar_t* uri, const wchar_t* headers,
                                           const std::uint8_t* body, std::int32_t bodyLength,
                                           std::uint32_t resourceContext, std::int32_t* request);
  // Pumps the calling thread's messages until the request is answered; 1 answered, 0 not in time.
  std::int32_t (*waitForResponse)(std::int32_t request, std::int32_t timeoutMilliseconds);
  // -1 for an unknown request.
  std::int64_t (*requestNumber)(std::int32_t request, requestNumber field);
  std::int32_t (*requestText)(std::int32_t request, requestText field, wchar_t* buffer,
                              std::int32_t capacity);
  // Copies the response body (cut to `capacity`) and returns its length; -1 when unknown.
  std::int32_t (*responseBody)(std::int32_t request, std::uint8_t* buffer, std::int32_t capacity);
  std::int32_t (*fireProcessFailed)(std::int32_t view, std::uint32_t kind);
  std::int32_t (*fireContainsFullScreenElementChanged)(std::int32_t view, std::int32_t contains);
  // `handled` receives the flag the program left (0 when it wrote none).
  std::int32_t (*fireAcceleratorKeyPressed)(std::int32_t view, const acceleratorKeyEvent* event,
                                            std::int32_t* handled);
  std::int32_t (*fireMoveFocusRequested)(std::int32_t view, std::uint32_t reason,
                                         std::int32_t* handled);
  // To the receivers of `eventName`; an empty session id is the page's own target.
  std::int32_t (*fireDevToolsEvent)(std::int32_t view, const wchar_t* eventName,
                                    const wchar_t* sessionId, const wchar_t* json);

  // ---- The profile's cookies: those the recording backend keeps; addCookie reaches the browser
  // backend's profile of the latest environment too ----
  std::int32_t (*cookieCount)();
  std::int32_t (*cookieText)(std::int32_t index, cookieField field, wchar_t* buffer,
                             std::int32_t capacity);
  double (*cookieValue)(std::int32_t index, cookieNumber field);
  void (*addCookie)(const wchar_t* name, const wchar_t* value, const wchar_t* domain,
                    const wchar_t* path, double expires, std::int32_t isHttpOnly,
                    std::int32_t isSecure, std::int32_t sameSite);

  // ---- Embedding ----

  // While holding, CreateCoreWebView2Controller keeps its completion back (counted as pending);
  // ending the hold delivers what was kept, in order.
  void (*holdControllerCompletions)(std::int32_t hold);
  // Adding a handler of `kind` answers `code` and registers nothing; 0 lets every addition
  // through again.
  void (*setFailingRegistration)(eventKind kind, std::int32_t code);

  // ---- Composition hosting ----

  // One step of composition hosting fails with `code` from now on; compositionStep::none lets
  // every step through again.
  void (*setCompositionFailure)(compositionStep step, std::int32_t code);
  // Sets the cursor the page asks for (a cursor handle, or 0 and a system cursor id) and fires
  // CursorChanged; -1 when the view does not exist, is closed or has no composition controller.
  std::int32_t (*fireCursorChanged)(std::int32_t view, std::uintptr_t cursor,
                                    std::uint32_t systemCursorId);

  // ---- Context menus and responses ----

  // Raises ContextMenuRequested with the browser's own items for what `request` names, as a right
  // click there would; unless the program handled the menu, it is recorded as shown
  // (callKind::contextMenuShown) and the item at `choose` of what shows is chosen (-1: the menu is
  // dismissed). A program's deferral holds the menu until it completes.
  std::int32_t (*fireContextMenuRequested)(std::int32_t view, const contextMenuRequest* request,
                                           std::int32_t choose);
  // Raises WebResourceResponseReceived for the response.
  std::int32_t (*fireWebResourceResponseReceived)(std::int32_t view,
                                                  const receivedResponse* response);
};

using standInControlProc = const standInControl* (*)();

}  // namespace harness::webview2
