#pragma once

// Chromium: one WebView2 browser instance hosted in one native window. The owner makes it with
// NewChromium, fills the configuration fields and callbacks, and calls Embed (or EmbedWithError),
// which pumps the calling thread's messages until the runtime has produced a controller and a
// webview with every event handler registered, an error is recorded, or the limit passes.
// Everything runs on the main thread; the runtime's callbacks arrive there while messages are
// dispatched, also inside Embed.
//
// A record is not moved (its handler objects point at it) and not embedded twice: a rebuild
// closes the old one and makes a new one.

#ifdef _WIN32

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/webview2/pkg/edge/bindings.hpp"
#include "framework/internal/webview2/pkg/edge/chromium.hpp"
#include "framework/internal/webview2/pkg/edge/composition_host_windows.hpp"
#include "framework/internal/webview2/pkg/edge/devtools_windows.hpp"
#include "framework/internal/webview2/pkg/edge/handlers.hpp"

namespace fenro::internal::webview2::edge {

// Whether `err` is (or wraps) the shared unsupported-capability error.
[[nodiscard]] bool isUnsupportedCapability(const Error& err);

// The default error callback: the error and the calling stack to the standard log.
void globalErrorHandler(const Error& err);

class Chromium final : public requestCancellationDevTools {
 public:
  // The owner's callbacks; an empty one means none. Event arguments are valid during the call.
  using MessageFunc = std::function<void(const std::string& message, ICoreWebView2* sender,
                                         ICoreWebView2WebMessageReceivedEventArgs* args)>;
  using WebResourceRequestedFunc = std::function<void(
      ICoreWebView2WebResourceRequest* request, ICoreWebView2WebResourceRequestedEventArgs* args)>;
  using NavigationStartingFunc = std::function<void(ICoreWebView2* sender)>;
  using NavigationCompletedFunc =
      std::function<void(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args)>;
  using ProcessFailedFunc =
      std::function<void(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args)>;
  using ContainsFullScreenElementChangedFunc = std::function<void(
      ICoreWebView2* sender, ICoreWebView2ContainsFullScreenElementChangedEventArgs* args)>;
  // Answers whether the key was handled.
  using AcceleratorKeyFunc = std::function<bool(UINT virtualKey)>;
  // Answers whether the focus move was handled.
  using MoveFocusRequestedFunc = std::function<bool(COREWEBVIEW2_MOVE_FOCUS_REASON reason)>;
  using CursorChangedFunc = std::function<void(HCURSOR cursor, std::uint32_t systemCursorId)>;
  using ErrorFunc = std::function<void(const Error& err)>;

  // ---- Configuration, set before Embed ----
  std::string DataPath;     // empty: the executable's name inside %AppData%
  std::string BrowserPath;  // empty: an installed runtime
  std::vector<std::string> AdditionalBrowserArgs;
  bool NonClientRegionSupportEnabled = false;
  bool CompositionControllerEnabled = false;  // cleared when window hosting is fallen back to
  std::chrono::nanoseconds InitTimeout = kInitTimeout;

  MessageFunc MessageCallback;
  MessageFunc MessageWithAdditionalObjectsCallback;
  WebResourceRequestedFunc WebResourceRequestedCallback;
  NavigationStartingFunc NavigationStartingCallback;
  NavigationCompletedFunc NavigationCompletedCallback;
  ProcessFailedFunc ProcessFailedCallback;
  ContainsFullScreenElementChangedFunc ContainsFullScreenElementChangedCallback;
  AcceleratorKeyFunc AcceleratorKeyCallback;
  MoveFocusRequestedFunc MoveFocusRequestedCallback;
  CursorChangedFunc CursorChangedCallback;

  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;
  ~Chromium();

  // ---- Embedding and lifecycle (chromium_windows.cpp) ----

  // EmbedWithError; an error goes to the error callback and ends the process with status 1.
  bool Embed(HWND hwnd);
  // Closes the record before returning an error.
  [[nodiscard]] Result<> EmbedWithError(HWND hwnd);
  [[nodiscard]] bool IsReady() const { return inited_.load() == 1; }
  // Late events reach no owner any more: the callbacks are cleared, no COM object is released.
  void ShuttingDown();
  // ShuttingDown, then the composition resources, the controller (closed), the webview and the
  // environment are released.
  void Close();
  // An empty callback is ignored.
  void SetErrorCallback(ErrorFunc callback);
  void SetCursorChangedCallback(CursorChangedFunc callback);
  [[nodiscard]] ICoreWebView2Environment* Environment() const { return environment_.get(); }
  [[nodiscard]] ICoreWebView2Controller* GetController() const { return controller_.get(); }
  [[nodiscard]] ICoreWebView2* GetWebView() const { return webview_.get(); }
  // Empty while there is no webview or the runtime lacks the interface.
  [[nodiscard]] w32::ComPtr<ICoreWebView2_3> GetICoreWebView2_3() const;
  // The runtime version read by Embed; empty before, or when it could not be read.
  [[nodiscard]] const std::string& RuntimeVersion() const { return webview2RuntimeVersion_; }
  // Composition controller, then the composition tree.
  void ReleaseCompositionResources();

  // ---- Page operations (chromium_page_windows.cpp) ----

  void Navigate(std::string_view url);
  void NavigateToString(std::string_view html);
  // A script that runs at the start of every new document.
  void Init(std::string_view script);
  // Init with its outcome: `done` gets the registration's error, or none once the runtime holds
  // the script; "webview unavailable" without a webview or while shutting down.
  void KoravelInit(std::string_view script, std::function<void(std::optional<Error>)> done);
  // Runs a script in the page; its result is not read.
  void Eval(std::string_view script);
  Result<> Show();
  Result<> Hide();
  void Focus();
  void MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason);
  void PutZoomFactor(double factor);
  void OpenDevToolsWindow();
  void SetBackgroundColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                           std::uint8_t alpha);
  [[nodiscard]] Result<> SetBackgroundColourWithError(std::uint8_t red, std::uint8_t green,
                                                      std::uint8_t blue, std::uint8_t alpha);
  void AddWebResourceRequestedFilter(std::string_view filter,
                                     COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
  [[nodiscard]] Result<> AddWebResourceRequestedFilterWithError(
      std::string_view filter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
  [[nodiscard]] Result<> NotifyParentWindowPositionChanged();
  // Physical pixels of the window's client area.
  void SetSize(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  [[nodiscard]] std::optional<Rect> Bounds();
  void SetPadding(Rect padding);
  // The webview fills the client area less the padding.
  void Resize();
  // `bounds` is narrowed by the padding in place.
  void ResizeWithBounds(Rect& bounds);

  void SetPermission(CoreWebView2PermissionKind kind, CoreWebView2PermissionState state);
  void SetGlobalPermission(CoreWebView2PermissionState state);

  // Settings and features of newer runtimes; behind a gate the unsupported-capability error
  // answers a runtime that is too old or lacks the interface.
  [[nodiscard]] Result<w32::ComPtr<ICoreWebViewSettings>> GetSettings();
  [[nodiscard]] bool HasCapability(std::string_view capability) const;
  [[nodiscard]] Result<bool> GetIsSwipeNavigationEnabled();
  [[nodiscard]] Result<> PutIsSwipeNavigationEnabled(bool enabled);
  [[nodiscard]] Result<> PutIsGeneralAutofillEnabled(bool enabled);
  [[nodiscard]] Result<> PutIsPasswordAutosaveEnabled(bool enabled);
  [[nodiscard]] Result<> PutIsNonClientRegionSupportEnabled(bool enabled);
  [[nodiscard]] Result<> AllowExternalDrag(bool allowed);
  [[nodiscard]] Result<bool> GetAllowExternalDrag();

  // Composition input, meaningful only under composition hosting.
  [[nodiscard]] bool CompositionControllerReady() const;
  [[nodiscard]] bool NonClientRegionHitTestReady() const;
  // Empty without an error when hit tests are not ready.
  [[nodiscard]] Result<std::optional<COREWEBVIEW2_NON_CLIENT_REGION_KIND>>
  GetNonClientRegionAtPoint(std::int32_t x, std::int32_t y);
  [[nodiscard]] Result<> SendMouseInput(COREWEBVIEW2_MOUSE_EVENT_KIND kind,
                                        COREWEBVIEW2_MOUSE_EVENT_VIRTUAL_KEYS virtualKeys,
                                        std::uint32_t mouseData, POINT point);

  [[nodiscard]] Result<w32::ComPtr<ICoreWebView2CookieManager>> GetCookieManager();

  // ---- The product's own (chromium_koravel_windows.cpp) ----

  // Puts "Open in new tab" first in every context menu the page is about to show for a link of
  // `origin` in a page of `origin` (and, in a frame, a frame of it); choosing it asks the page to
  // open the link as a new tab. Installed for the webview's life. An error when the runtime lacks
  // the menu's interfaces (runtimes before the eleventh webview version) or the registration fails.
  [[nodiscard]] Result<> KoravelLinkTabs(std::string_view origin);
  // Calls `changed`, on the main thread, for every response the webview receives to a request of
  // `origin`. Once per record: asked again with the same origin it does nothing, with another it
  // fails with "session watcher origin changed".
  [[nodiscard]] Result<> KoravelWatchSession(std::string_view origin,
                                             std::function<void()> changed);

  // ---- Entry points the runtime reaches through the handler objects; each answers S_OK ----

  HRESULT EnvironmentCompleted(HRESULT errorCode, ICoreWebView2Environment* environment);
  HRESULT CreateCoreWebView2ControllerCompleted(HRESULT errorCode,
                                                ICoreWebView2Controller* controller);
  HRESULT CreateCoreWebView2CompositionControllerCompleted(
      HRESULT errorCode, ICoreWebView2CompositionController* compositionController);
  HRESULT MessageReceived(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT PermissionRequested(ICoreWebView2* sender,
                              iCoreWebView2PermissionRequestedEventArgs* args);
  HRESULT WebResourceRequested(ICoreWebView2* sender,
                               ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT NavigationStarting(ICoreWebView2* sender, IUnknown* args);
  HRESULT NavigationCompleted(ICoreWebView2* sender,
                              ICoreWebView2NavigationCompletedEventArgs* args);
  HRESULT ProcessFailed(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT ContainsFullScreenElementChanged(
      ICoreWebView2* sender, ICoreWebView2ContainsFullScreenElementChangedEventArgs* args);
  HRESULT AcceleratorKeyPressed(ICoreWebView2Controller* sender,
                                ICoreWebView2AcceleratorKeyPressedEventArgs* args);
  HRESULT MoveFocusRequested(ICoreWebView2Controller* sender,
                             ICoreWebView2MoveFocusRequestedEventArgs* args);
  HRESULT CursorChanged(ICoreWebView2CompositionController* sender, IUnknown* args);

  // The DevTools protocol channel (devtools_windows.cpp). Used once embedding has succeeded; before
  // the webview exists each answers an error.
  Result<> CallDevTools(std::string_view method, std::string_view parametersAsJson,
                        DevToolsCompletion completion) override;
  Result<> CallDevToolsForSession(std::string_view sessionId, std::string_view method,
                                  std::string_view parametersAsJson,
                                  DevToolsCompletion completion) override;
  Result<DevToolsUnsubscribe> OnDevTools(std::string_view eventName,
                                         DevToolsEventHandler handler) override;

 private:
  friend std::unique_ptr<Chromium> NewChromium();
  Chromium();

  [[nodiscard]] Result<> embed(HWND hwnd);
  [[nodiscard]] bool pumpUntilInited(std::chrono::nanoseconds limit);
  void errorCallback(const Error& err);
  // The first error of the set-up wins; later ones are dropped.
  void record(Error err);
  [[nodiscard]] Result<> createCoreWebView2CompositionController(
      ICoreWebView2Environment* environment);
  [[nodiscard]] Result<> fallbackToCoreWebView2Controller(const Error& cause);
  void initializeController(ICoreWebView2Controller* controller);
  void releaseCompositionController();
  void koravelContextMenuRequested(const std::string& origin, void* environment9, void* args);
  void forgetKoravelSessionWatch();
  template <class Version>
  [[nodiscard]] Result<w32::ComPtr<Version>> settingsVersion(
      std::string_view minimum, w32::ComPtr<Version> (ICoreWebViewSettings::*query)());

  HWND hwnd_ = nullptr;
  Rect padding_{0, 0, 0, 0};
  w32::ComPtr<ICoreWebView2Controller> controller_;
  w32::ComPtr<ICoreWebView2CompositionController> compositionController_;
  w32::ComPtr<ICoreWebView2CompositionController4> compositionController4_;
  w32::ComPtr<ICoreWebView2> webview_;
  std::atomic<std::uintptr_t> inited_{0};
  std::optional<Error> initErr_;

  iCoreWebView2CreateCoreWebView2EnvironmentCompletedHandler envCompleted_;
  iCoreWebView2CreateCoreWebView2ControllerCompletedHandler controllerCompleted_;
  iCoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler
      compositionControllerCompleted_;
  iCoreWebView2WebMessageReceivedEventHandler webMessageReceived_;
  ICoreWebView2ContainsFullScreenElementChangedEventHandler containsFullScreenElementChanged_;
  iCoreWebView2PermissionRequestedEventHandler permissionRequested_;
  iCoreWebView2WebResourceRequestedEventHandler webResourceRequested_;
  ICoreWebView2AcceleratorKeyPressedEventHandler acceleratorKeyPressed_;
  ICoreWebView2MoveFocusRequestedEventHandler moveFocusRequested_;
  iCoreWebView2CursorChangedEventHandler cursorChanged_;
  ICoreWebView2NavigationStartingEventHandler navigationStarting_;
  ICoreWebView2NavigationCompletedEventHandler navigationCompleted_;
  ICoreWebView2ProcessFailedEventHandler processFailed_;

  w32::ComPtr<ICoreWebView2Environment> environment_;
  std::string webview2RuntimeVersion_;
  std::unique_ptr<compositionHost> compositionHost_;
  std::map<CoreWebView2PermissionKind, CoreWebView2PermissionState> permissions_;
  std::optional<CoreWebView2PermissionState> globalPermission_;
  ErrorFunc globalErrorCallback_ = &globalErrorHandler;
  bool shuttingDown_ = false;
  // Cleared by ShuttingDown: the product's handlers, which the runtime owns and may outlive the
  // record, look at it before they reach the record.
  std::shared_ptr<bool> koravelLive_ = std::make_shared<bool>(true);
};

// A new record with its thirteen handler objects, each pointing at it.
[[nodiscard]] std::unique_ptr<Chromium> NewChromium();

}  // namespace fenro::internal::webview2::edge

#endif  // _WIN32
