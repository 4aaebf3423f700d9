#pragma once

// The portable half of a top-level window that hosts one page: its options, event listeners and
// hooks, key bindings, the queue of event scripts for the page and the scripts held until the page
// reports ready. The native half (webviewWindowImpl) exists from Run on.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/pkg/application/host/window_host.hpp"
#include "framework/pkg/application/window/webview_window_impl.hpp"
#include "framework/pkg/application/window/webview_window_options.hpp"
#include "framework/pkg/application/window/window.hpp"

namespace fenro::updater {
class WindowHandle;
}

namespace fenro::application {

class MenuItem;

// A registration: removal finds it by identity.
struct WindowEventListener {
  WindowEventCallback Callback;
};

class WebviewWindow : public Window, public std::enable_shared_from_this<WebviewWindow> {
 public:
  // Takes the next window id and fills the defaults; registers nothing. NewWindow is the way to
  // make a working window; the constructor alone serves windows whose event wiring is their own.
  // The window reaches the application through `host`; without one, through the process-wide
  // application's of the moment.
  WebviewWindow(windowHost& host, WebviewWindowOptions options);
  explicit WebviewWindow(WebviewWindowOptions options);
  ~WebviewWindow() override;
  WebviewWindow(const WebviewWindow&) = delete;
  WebviewWindow& operator=(const WebviewWindow&) = delete;

  // A copy of the window's options as they are now.
  [[nodiscard]] WebviewWindowOptions options() const;
  // Reads or changes the options under their lock; `fn` must not call back into the window.
  template <class F>
  auto readOptions(F&& fn) const {
    std::lock_guard guard(optionsMu_);
    return std::forward<F>(fn)(std::as_const(options_));
  }
  template <class F>
  void updateOptions(F&& fn) {
    std::lock_guard guard(optionsMu_);
    std::forward<F>(fn)(options_);
  }

  // The host of the application the window was made for; null for a window made before New.
  [[nodiscard]] windowHost* host() const { return host_; }
  // Null until Run.
  [[nodiscard]] webviewWindowImpl* impl() const { return impl_.load(std::memory_order_acquire); }
  [[nodiscard]] bool isDestroyed() const;
  // The native half exists and the window is not destroyed.
  [[nodiscard]] bool isLive() const { return impl() != nullptr && !isDestroyed(); }
  // Destroyed flag, event-script queue closed, parked payloads of the window dropped.
  void markAsDestroyed();
  // Registers an application-event listener whose removal runs when the window is destroyed.
  void onApplicationEvent(events::ApplicationEventType id,
                          std::function<void(const std::shared_ptr<ApplicationEvent>&)> callback);
  void destroy();

  // --- runnable / identity
  void Run() override;
  [[nodiscard]] unsigned ID() const override { return id_; }
  [[nodiscard]] std::string Name() const override;
  // The secret that the window's documents of the asset origin send with their runtime calls and
  // stream requests (page_origin_guard.hpp); it stays the same for the window's life.
  [[nodiscard]] const std::string& pageToken() const { return pageToken_; }

  // --- operations on the window
  void AttachModal(const std::shared_ptr<Window>& other) override;
  [[nodiscard]] Rect Bounds() override;
  [[nodiscard]] Rect PhysicalBounds();
  void Center() override;
  void Close() override;
  void DisableSizeConstraints() override;
  void EnableSizeConstraints() override;
  void Flash(bool enabled) override;
  void Focus() override;
  void ForceReload() override;
  WebviewWindow& Fullscreen() override;
  [[nodiscard]] LRTB GetBorderSizes() override;
  [[nodiscard]] Result<std::shared_ptr<Screen>> GetScreen() override;
  [[nodiscard]] double GetZoom() override;
  void HandleKeyEvent(const std::string& acceleratorString) override;
  [[nodiscard]] int Height() override;
  WebviewWindow& Hide() override;
  void HideMenuBar() override;
  [[nodiscard]] bool IsFocused() override;
  [[nodiscard]] bool IsFullscreen() override;
  [[nodiscard]] bool IsIgnoreMouseEvents() override;
  [[nodiscard]] bool IsMaximised() override;
  [[nodiscard]] bool IsMinimised() override;
  [[nodiscard]] bool IsVisible() override;
  // Beside the interface: whether the window takes no input, whether it stays on top.
  [[nodiscard]] bool IsDisabled();
  [[nodiscard]] bool IsAlwaysOnTop();
  WebviewWindow& Maximise() override;
  WebviewWindow& Minimise() override;
  [[nodiscard]] void* NativeWindow() override;
  void OpenDevTools() override;
  [[nodiscard]] std::pair<int, int> Position() override;
  Result<> Print() override;
  [[nodiscard]] std::pair<int, int> RelativePosition() override;
  void Reload() override;
  [[nodiscard]] bool Resizable() override;
  void Restore() override;
  WebviewWindow& SetAlwaysOnTop(bool onTop) override;
  WebviewWindow& SetBackgroundColour(RGBA colour) override;
  void SetBounds(const Rect& bounds) override;
  void SetPhysicalBounds(const Rect& bounds);
  WebviewWindow& SetCloseButtonState(ButtonState state) override;
  WebviewWindow& SetContentProtection(bool enabled) override;
  void SetEnabled(bool enabled) override;
  WebviewWindow& SetFrameless(bool frameless) override;
  WebviewWindow& SetFullscreenButtonState(ButtonState state) override;
  WebviewWindow& SetHTML(const std::string& html) override;
  WebviewWindow& SetIgnoreMouseEvents(bool ignore) override;
  WebviewWindow& SetMaxSize(int width, int height) override;
  WebviewWindow& SetMaximiseButtonState(ButtonState state) override;
  void SetMenu(const std::shared_ptr<Menu>& menu) override;
  WebviewWindow& SetMinSize(int width, int height) override;
  WebviewWindow& SetMinimiseButtonState(ButtonState state) override;
  void SetPosition(int x, int y) override;
  WebviewWindow& SetRelativePosition(int x, int y) override;
  WebviewWindow& SetResizable(bool resizable) override;
  WebviewWindow& SetScreen(const std::shared_ptr<Screen>& screen) override;
  WebviewWindow& SetSize(int width, int height) override;
  WebviewWindow& SetTitle(const std::string& title) override;
  WebviewWindow& SetURL(const std::string& url) override;
  WebviewWindow& SetZoom(double factor) override;
  WebviewWindow& Show() override;
  void ShowMenuBar() override;
  [[nodiscard]] std::pair<int, int> Size() override;
  void SnapAssist() override;
  void ToggleFrameless() override;
  void ToggleFullscreen() override;
  void ToggleMaximise() override;
  void ToggleMenuBar() override;
  void UnFullscreen() override;
  void UnMaximise() override;
  void UnMinimise() override;
  [[nodiscard]] int Width() override;
  void Zoom() override;
  void ZoomIn() override;
  void ZoomOut() override;
  WebviewWindow& ZoomReset() override;
  void copy() override;
  void cut() override;
  void delete_() override;
  void paste() override;
  void redo() override;
  void selectAll() override;
  void undo() override;
  [[nodiscard]] bool shouldUnconditionallyClose() override;

  // --- key bindings
  // A text that does not parse is reported as "invalid keybinding: <cause>" and not bound.
  WebviewWindow& RegisterKeyBinding(const std::string& acceleratorText,
                                    windowKeyBindingCallback callback);
  // A window's menu bar binds the accelerators its items show: such a binding clicks the item and
  // comes before every other binding of the text. Removing leaves an empty entry, which binds
  // nothing. Texts are canonical accelerator texts.
  void addMenuBinding(const std::string& acceleratorString, const std::shared_ptr<MenuItem>& item);
  void removeMenuBinding(const std::string& acceleratorString);
  // Whether a binding took the keys; the native half calls it for accelerator keys.
  bool processKeyBinding(const std::string& acceleratorString);

  // --- events, page scripts and page messages
  WindowRemover OnWindowEvent(events::WindowEventType eventID,
                              WindowEventCallback callback) override;
  WindowRemover RegisterHook(events::WindowEventType eventID,
                             WindowEventCallback callback) override;
  void HandleWindowEvent(events::WindowEventType eventID) override;
  void handleDragAndDropMessage(const std::vector<std::string>& filenames,
                                const std::optional<DropTargetDetails>& target) override;
  [[nodiscard]] bool emitEventData(const std::string& name, nlohmann::json data) override;
  void DispatchFenroEvent(const std::shared_ptr<CustomEvent>& event) override;
  void ExecJS(const std::string& script) override;
  void HandleMessage(const std::string& message) override;
  void InitiateFrontendDropProcessing(const std::vector<std::string>& filenames, int x,
                                      int y) override;
  void HandleDragEnter();
  void HandleDragOver(int x, int y);
  void HandleDragLeave();
  using Window::Error;
  void Error(const fenro::Error& err) override;
  void Info(std::string_view message, std::initializer_list<logging::Attr> attrs = {}) override;
  // Opens the context menu registered under data.Id at the page's point; data.Data reaches the
  // clicked item's callback. An unknown name is reported as "no context menu found for id: <id>"
  // and opens nothing. The data is stored on the items on the caller's task; the native popup is
  // built afresh and shown on the main thread, which the caller waits for, while the window is
  // live.
  void OpenContextMenu(const ContextMenuData& data);
  // Whether the event script was queued; false once the queue is closed.
  bool enqueueEventJS(std::string script);
  // The highest number of event scripts that waited at once.
  [[nodiscard]] int eventQueueHigh() const;

  // --- the updater
  // Wraps the window for a caller that brings its own updater window.
  [[nodiscard]] std::shared_ptr<updater::WindowHandle> AsUpdaterWindow();

  // --- the product's own, for its server's pages (webview_window_koravel_windows.cpp)
  // Puts "Open in new tab" first in the page's context menu for links of `server`; runs on the
  // main thread and waits. "webview not ready" without a live webview; the runtime's error when
  // it lacks the menu's interfaces.
  Result<> EnableKoravelLinkTabs(const std::string& server);
  // Makes the server's session cookie persistent in the profile. Posts to the main thread and
  // returns at once; `done` runs exactly once, with "webview is not ready" without a live webview,
  // "invalid session origin" for an origin without a host, or the cookie walk's outcome.
  void KeepKoravelSession(const std::string& origin,
                          std::function<void(std::optional<fenro::Error>)> done);
  // Calls `changed`, on the main thread, for every response the page receives from `origin`; runs
  // on the main thread and waits. "webview is not ready" without a live webview.
  Result<> WatchKoravelSession(const std::string& origin, std::function<void()> changed);

 protected:
  // Wires the platform-event mapping, the close listener and the bindings of the options.
  void setup();
  friend std::shared_ptr<WebviewWindow> NewWindow(windowHost& host, WebviewWindowOptions options);
  friend std::shared_ptr<WebviewWindow> NewWindow(WebviewWindowOptions options);

 private:
  using listenerMap =
      std::map<events::WindowEventType, std::vector<std::shared_ptr<WindowEventListener>>>;

  void setupEventMapping();
  void buildKeyBindings(const std::map<std::string, windowKeyBindingCallback>& bindings);
  // Runs the window's close steps once; the close listener.
  void closeListener();
  // Cancels the window's pending bound-method calls and removes the application-event listeners
  // registered for it; both roads by which a window ends (closing, destroy) run it.
  void releaseListeners();
  void drainEventQueue();
  void closeEventQueue();
  void handleNonClientRegions(const std::string& json);
  void onRuntimeReady();
  // Posts a common event for this window on the window-event queue; waits while it is full.
  void postWindowEvent(events::WindowEventType eventID);
  // Runs `fn(impl)` on the main thread and waits, when the guard holds; else gives `otherwise`.
  template <class R, class F>
  R whenLive(R otherwise, F&& fn);
  template <class F>
  void whenLive(F&& fn);
  template <class R, class F>
  R whenNativeExists(R otherwise, F&& fn) const;
  template <class F>
  void whenNativeExists(F&& fn);
  // whenLive, once the page's runtime has loaded.
  template <class F>
  void whenPageReady(F&& fn);

  windowHost* const host_;
  mutable std::mutex optionsMu_;
  WebviewWindowOptions options_;

  std::mutex runMu_;  // makes one native half when Run races Run
  std::unique_ptr<webviewWindowImpl> implOwner_;
  std::atomic<webviewWindowImpl*> impl_{nullptr};
  const unsigned id_;
  const std::string pageToken_;

  std::shared_mutex eventListenersLock_;
  listenerMap eventListeners_;
  std::shared_mutex eventHooksLock_;
  listenerMap eventHooks_;
  std::shared_mutex cancellersLock_;
  std::vector<std::function<void()>> cancellers_;
  std::shared_mutex keyBindingsLock_;
  std::optional<std::unordered_map<std::string, windowKeyBindingCallback>> keyBindings_;
  std::shared_mutex menuBindingsLock_;
  std::unordered_map<std::string, std::weak_ptr<MenuItem>> menuBindings_;

  mutable std::mutex eventQueueMu_;
  std::condition_variable eventQueueCond_;
  std::vector<std::string> eventQueue_;
  bool eventDraining_ = false;
  bool eventQueueClosed_ = false;
  int eventQueueHigh_ = 0;

  mutable std::shared_mutex destroyedLock_;
  bool destroyed_ = false;
  std::atomic<bool> closeStarted_{false};
  std::mutex pendingJSMutex_;
  bool runtimeLoaded_ = false;
  std::vector<std::string> pendingJS_;
  std::atomic<std::uint32_t> unconditionallyClose_{0};

  // Size limits saved while maximising or fullscreen lift them; touched on the main thread only.
  int savedMinWidth_ = 0;
  int savedMinHeight_ = 0;
  int savedMaxWidth_ = 0;
  int savedMaxHeight_ = 0;
  bool constraintsSaved_ = false;
};

// Makes a window from its options, reaching its application through `host`; nothing native until
// it runs. The window manager registers and starts it.
[[nodiscard]] std::shared_ptr<WebviewWindow> NewWindow(windowHost& host,
                                                       WebviewWindowOptions options);
// The same for the process-wide application.
[[nodiscard]] std::shared_ptr<WebviewWindow> NewWindow(WebviewWindowOptions options);

template <class R, class F>
R WebviewWindow::whenNativeExists(R otherwise, F&& fn) const {
  windowHost* host = host_;
  webviewWindowImpl* native = impl();
  if (host == nullptr || native == nullptr) return otherwise;
  auto answer = InvokeSyncWithResult(host->mainThread(), [&] { return R(fn(*native)); });
  return answer ? std::move(*answer) : otherwise;
}

template <class F>
void WebviewWindow::whenNativeExists(F&& fn) {
  windowHost* host = host_;
  webviewWindowImpl* native = impl();
  if (host == nullptr || native == nullptr) return;
  (void)InvokeSync(host->mainThread(), [&] { fn(*native); });
}

template <class R, class F>
R WebviewWindow::whenLive(R otherwise, F&& fn) {
  if (isDestroyed()) return otherwise;
  return whenNativeExists(std::move(otherwise), std::forward<F>(fn));
}

template <class F>
void WebviewWindow::whenLive(F&& fn) {
  if (!isDestroyed()) whenNativeExists(std::forward<F>(fn));
}

// Event scripts beyond this number make producers off the main thread wait.
inline constexpr std::size_t eventScriptQueueLimit = 64;

}  // namespace fenro::application
