#pragma once

// The framework's one application object: options, managers, windows, services, events and the
// dispatch of work onto the main thread.

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "framework/internal/capabilities/capabilities.hpp"
#include "framework/pkg/application/clipboard/clipboard.hpp"
#include "framework/pkg/application/core/app_window_host.hpp"
#include "framework/pkg/application/core/autostart_manager.hpp"
#include "framework/pkg/application/core/browser_manager.hpp"
#include "framework/pkg/application/core/environment_manager.hpp"
#include "framework/pkg/application/core/function_store.hpp"
#include "framework/pkg/application/core/options.hpp"
#include "framework/pkg/application/core/platform.hpp"
#include "framework/pkg/application/core/queues.hpp"
#include "framework/pkg/application/core/room_hosts.hpp"
#include "framework/pkg/application/dialog/dialog.hpp"
#include "framework/pkg/application/events/application_event.hpp"
#include "framework/pkg/application/host/formatted_reports.hpp"
#include "framework/pkg/application/host/main_thread.hpp"
#include "framework/pkg/application/keys/global_shortcut.hpp"
#include "framework/pkg/application/keys/key_binding.hpp"
#include "framework/pkg/application/menu/context_menu.hpp"
#include "framework/pkg/application/menu/menu_manager.hpp"
#include "framework/pkg/application/page_bridge/stream_handler.hpp"
#include "framework/pkg/application/screens/screen.hpp"
#include "framework/pkg/application/tray/system_tray.hpp"
#include "framework/pkg/application/tray/system_tray_registry.hpp"
#include "framework/pkg/application/window/window_manager.hpp"
#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/logging/logger.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::internal::httpmodel {
class ResponseWriter;
class Request;
}  // namespace fenro::internal::httpmodel

namespace fenro::updater {
class Updater;
}

namespace fenro::application {

class Bindings;
class EventProcessor;
class eventPayloadStore;
class MessageProcessor;
class Transport;
class streamEndpoint;
class AssetServer;
class GlobalShortcutManager;

class App final : public globalShortcutHost, public formattedReports<App> {
 public:
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App() override;

  // --- state and options
  [[nodiscard]] Options Config() const { return options_; }
  [[nodiscard]] const Options& options() const { return options_; }
  [[nodiscard]] const conc::Context& Context() const { return ctx_; }
  // The process's id, read once when the application was made.
  [[nodiscard]] int GetPID() const { return pid_; }
  // Empty until the first browser of a window is set up, which fills it from its runtime version.
  [[nodiscard]] internal::capabilities::Capabilities Capabilities() const;
  void setCapabilities(internal::capabilities::Capabilities capabilities);
  // No debug mode in this build: production settings for context menus and the inspector.
  [[nodiscard]] static constexpr bool isDebugMode() { return windowHost::isDebugMode(); }
  // None before Run.
  [[nodiscard]] platformApp* impl() const { return impl_.load(std::memory_order_acquire); }
  // The platform installed when the application was made; it lives as long as the application.
  [[nodiscard]] application::platform& system() const { return *platform_; }
  [[nodiscard]] const frameworkQueues& queues() const { return queues_; }
  // The application as the host of its services; Run hands it to each at start-up.
  [[nodiscard]] const std::shared_ptr<ServiceHost>& Host() const { return serviceHost_; }

  void Hide();
  void Show();
  void SetIcon(const std::vector<std::uint8_t>& icon);
  // Read under the run-state lock: true from the start of the dispatchers on.
  [[nodiscard]] bool isRunning();
  [[nodiscard]] std::shared_ptr<application::Menu> NewMenu();

  // --- run and quit
  // Blocks on the calling (main) thread until the message loop has ended.
  Result<> Run();
  // Runs the quit sequence on the main thread and waits for it; nothing before Run.
  void Quit();
  void RegisterService(Service service);
  // Registers the handler of a stream name, replacing an earlier one; ignored without streams,
  // for an empty name or one over 256 bytes, and for an absent handler. Safe at any time.
  void HandleStream(const std::string& name, StreamHandler handler);
  void OnShutdown(std::function<void()> task);
  // Runs the runnable now when the application runs, else when Run starts.
  void runOrDeferToAppRun(std::shared_ptr<runnable> r);
  // False when ShouldQuit vetoes.
  [[nodiscard]] bool shouldQuit();
  // The shut-down work; only the first call does it.
  void cleanup();
  void shutdownServices();
  // Reads the monitors again on the main thread and waits for the new layout.
  [[nodiscard]] Result<> RefreshKoravelScreens();

  // --- main thread
  // Runs `fn` at once on the main thread, else stores it and wakes the main thread. False (and
  // `fn` never runs) when the main thread's loop is not running; `abandoned` is called instead
  // when the loop ends before the stored closure ran.
  bool dispatchOnMainThread(std::function<void()> fn, std::function<void()> abandoned = {});
  // For the platform: each wake-up takes every stored closure out in ascending id order and runs
  // them one after another. A closure that runs a message loop of its own (a dialog, a menu)
  // leaves the rest to the wake-ups that loop handles.
  void invokeCallback();
  // For the platform: runs the one closure under `id` (a dispatch made on the main thread).
  void runStoredCallback(std::uint64_t id);
  [[nodiscard]] std::size_t pendingCallbacks() const;

  // --- logging and errors
  void info(std::string_view message, std::initializer_list<logging::Attr> attrs = {});
  void debug(std::string_view message, std::initializer_list<logging::Attr> attrs = {});
  // Logs on a task of its own: the caller never waits for the handler.
  void logOnTask(logging::Level level, std::string_view message, std::vector<logging::Attr> attrs);
  void handleWarning(const std::string& text);
  void handleError(const Error& err) override;
  [[noreturn]] void handleFatalError(const Error& err);

  // --- globalShortcutHost
  Result<> invokeSyncWithError(std::function<Result<>()> work) override;
  void runOnTask(std::function<void()> callback) override;
  std::unique_ptr<globalShortcutImpl> newGlobalShortcutImpl() override;

 private:
  // What each room is handed of the application; made before the managers that keep it.
  appRoomHosts roomHosts_{*this};
  appWindowHost windowHost_{*this, roomHosts_};

 public:
  // --- managers
  WindowManager Window{windowHost_};
  KeyBindingManager KeyBinding;
  BrowserManager Browser;
  ClipboardManager Clipboard{roomHosts_};
  DialogManager Dialog{roomHosts_};
  EnvironmentManager Env{*this};
  ScreenManager Screen;
  EventManager Event{roomHosts_};
  AutostartManager Autostart;
  application::MenuManager Menu{roomHosts_};
  application::ContextMenuManager ContextMenu;
  application::SystemTrayManager SystemTray{roomHosts_};
  std::unique_ptr<GlobalShortcutManager> GlobalShortcut;
  // Bound to this application through an updaterHost; unconfigured.
  std::unique_ptr<updater::Updater> Updater;

  systemTrayRegistry systemTrays;
  logging::Logger Logger;
  // Made by New. Custom events: hooks, listeners and the mailbox that feeds the page receivers.
  std::unique_ptr<EventProcessor> customEventProcessor;
  // Made by New; closed by the first shutdown task.
  std::unique_ptr<eventPayloadStore> eventPayloads;
  // Made by New: the methods services offer pages, filled as the services start.
  std::shared_ptr<application::Bindings> bindings;
  // Made by New: the executor of runtime calls, and what the page bridge provides (each absent
  // without it).
  std::unique_ptr<MessageProcessor> messageProcessor;
  std::shared_ptr<application::Transport> transport;
  std::unique_ptr<streamEndpoint> streams;
  std::shared_ptr<AssetServer> assets;
  // The asset host's answer for "/fenro/eventpayload/<id>".
  void serveEventPayload(internal::httpmodel::ResponseWriter& w,
                         const internal::httpmodel::Request& r);

  // Dispatcher handlers.
  void handleWindowEvent(const windowEvent& event);
  void handleWebViewRequest(const std::shared_ptr<webViewAssetRequest>& request);
  void handleWindowMessage(const windowMessage& message);
  void handleWindowKeyEvent(const windowKeyEvent& event);
  void handleDragAndDropMessage(const dragAndDropMessage& message);
  // Menu item clicks: the menu manager's, from init on.
  std::function<void(std::uint64_t)> handleMenuItemClicked;

 private:
  friend App* New(Options options);
  friend App* newApplication(Options options, frameworkQueues queues);
  App(Options options, frameworkQueues queues, std::shared_ptr<application::platform> platform);
  static App* create(Options options, frameworkQueues queues, bool once);
  void init();
  // Starts the transport of the options, else the page bridge's, and picks the page receiver.
  void startTransport();
  // Makes the streams of pages, when the platform has them.
  void makeStreams();
  // The asset server with its chain: the guard of the framework's own pages, the application's
  // middleware, the framework's paths, the transport's handler.
  void makeAssetServer();
  // The page token of the window with this id; none for no such window.
  [[nodiscard]] std::optional<std::string> pageTokenOf(unsigned windowID) const;
  Result<> startupService(Service& service);
  // What the asset server answers under a service's route.
  [[nodiscard]] static internal::httpmodel::Handler serviceRoute(const Service& service);
  void startDispatchers();
  void setupSignalHandler();
  void mainLoopEnded();

  Options options_;
  frameworkQueues queues_;
  std::shared_ptr<application::platform> platform_;
  conc::Context ctx_;
  conc::CancelFunc cancel_;
  int pid_ = 0;
  // Written on the main thread by a window's set-up, read by any task.
  mutable std::mutex capabilitiesLock_;
  internal::capabilities::Capabilities capabilities_;

  std::unique_ptr<platformApp> implOwner_;
  std::atomic<platformApp*> impl_{nullptr};

  std::mutex runLock_;
  bool starting_ = false;
  bool running_ = false;
  std::vector<std::shared_ptr<runnable>> pendingRun_;

  std::mutex shutdownLock_;
  bool performingShutdown_ = false;
  std::vector<std::function<void()>> shutdownTasks_;
  std::mutex serviceShutdownLock_;
  std::mutex servicesLock_;  // the services list changes while Run starts them

  mutable std::mutex functionStoreLock_;
  functionStore functionStore_;
  // Taken out of the store, in the order they run, and not run yet; only the main thread uses it.
  std::deque<functionStore::entry> takenCallbacks_;
  bool loopEnded_ = false;

  std::unique_ptr<singleInstanceLock> singleInstanceManager_;
  std::shared_ptr<ServiceHost> serviceHost_;
  std::atomic<bool> signalHandlerStarted_{false};
};

// Builds the application once per process; later calls return the first one unchanged.
App* New(Options options);
// The application, or nullptr before New.
[[nodiscard]] App* globalApplication();
// Builds an application without the once-per-process rule, with queues of its own, and makes it
// the process-wide one; for tests that need several. It is never freed: its tasks may outlive the
// test that made it.
App* newApplication(Options options, frameworkQueues queues);

// --- main-thread dispatch

namespace detail {
[[nodiscard]] App& requireApp();
}  // namespace detail

// The waiting forms of host/main_thread.hpp take the application as they take a room's
// dispatcher: InvokeSync(app, fn) and the like.

// The same on the process-wide application.
template <class F>
Result<> InvokeSync(F&& fn) {
  return InvokeSync(detail::requireApp(), std::forward<F>(fn));
}
template <class F>
Result<> InvokeSyncWithError(F&& fn) {
  return InvokeSyncWithError(detail::requireApp(), std::forward<F>(fn));
}
template <class F>
auto InvokeSyncWithResult(F&& fn) {
  return InvokeSyncWithResult(detail::requireApp(), std::forward<F>(fn));
}
template <class F>
auto InvokeSyncWithResultAndError(F&& fn) {
  return InvokeSyncWithResultAndError(detail::requireApp(), std::forward<F>(fn));
}
template <class F>
auto InvokeSyncWithResultAndOther(F&& fn) {
  return InvokeSyncWithResultAndOther(detail::requireApp(), std::forward<F>(fn));
}
template <class F>
void InvokeAsync(F&& fn) {
  InvokeAsync(detail::requireApp(), std::forward<F>(fn));
}

}  // namespace fenro::application
