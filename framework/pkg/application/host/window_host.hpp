#pragma once

// The application as its windows and their manager reach it: the main thread, the sink of the
// windows' traffic (window events, page messages, asset requests), the screens and menus a window
// shows on, what a window leaves behind elsewhere when it goes, the options windows read, and the
// application's error handling and log. Core implements it; a window is handed it when made, and
// one made without (NewWindow(options)) reads processHost<windowHost>().
//
//   host.postWindowEvent({.WindowID = id, .EventID = unsigned(events::Common::WindowClosing)});

#include <fmt/format.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/pkg/application/host/formatted_reports.hpp"
#include "framework/pkg/application/host/main_thread.hpp"
#include "framework/pkg/application/host/process_host.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/events/events.hpp"
#include "framework/pkg/logging/logger.hpp"

namespace fenro::conc {
class Context;
}

namespace fenro::internal::assetserver {
class Request;
}

namespace fenro::internal::capabilities {
struct Capabilities;
}

namespace fenro::application {

class ApplicationEvent;
class CustomEvent;
class ContextMenu;
class Menu;
class ScreenManager;
class Window;
class WebviewWindow;
class eventPayloadStore;
class runnable;
class webviewWindowImpl;
struct WindowsOptions;
struct windowEvent;
struct windowMessage;
#if defined(_WIN32)
class nativeShell;
#endif

class windowHost : public formattedReports<windowHost> {
 public:
  virtual ~windowHost() = default;

  // No debug mode in this build: production settings for context menus and the inspector.
  [[nodiscard]] static constexpr bool isDebugMode() { return false; }

  // --- the main thread and the platform
  [[nodiscard]] virtual mainThreadDispatcher& mainThread() = 0;
  // False while no platform runs.
  [[nodiscard]] virtual bool onMainThread() = 0;
  // Whether the platform application exists (from Run on).
  [[nodiscard]] virtual bool platformStarted() = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<webviewWindowImpl>> newWebviewWindowImpl(
      WebviewWindow& window) = 0;
  // The window the platform reports as activated last; none while no platform runs.
  [[nodiscard]] virtual std::optional<unsigned> currentWindowID() = 0;
  // Runs the window now when the application runs, else when Run starts.
  virtual void runOrDeferToAppRun(std::shared_ptr<runnable> window) = 0;
  virtual void runOnTask(std::function<void()> fn) = 0;
  // Ends with the application.
  [[nodiscard]] virtual const conc::Context& context() = 0;
#if defined(_WIN32)
  // The Windows application's process-wide parts; null while another platform (or none) runs.
  [[nodiscard]] virtual nativeShell* shell() = 0;
#endif

  // --- the windows' traffic; each waits while its queue is full
  virtual void postWindowEvent(const windowEvent& event) = 0;
  virtual void postWindowMessage(windowMessage message) = 0;
  // Whether pages' requests to the asset host have a server to answer them.
  [[nodiscard]] virtual bool servesAssets() = 0;
  // Hands a page's request to the asset host to the asset server, as from that window; a request
  // the server no longer takes is closed at once.
  virtual void postAssetRequest(std::shared_ptr<internal::assetserver::Request> request,
                                unsigned windowID, const std::string& windowName) = 0;

  // --- what a window shows and binds
  [[nodiscard]] virtual ScreenManager& screens() = 0;
  [[nodiscard]] virtual std::shared_ptr<Menu> applicationMenu() = 0;
  [[nodiscard]] virtual std::shared_ptr<ContextMenu> contextMenu(const std::string& name) = 0;
  // The application's key bindings, after the window's own; true when one took the keys.
  virtual bool processKeyBinding(const std::string& accelerator,
                                 const std::shared_ptr<Window>& window) = 0;
  [[nodiscard]] virtual std::function<void()> onApplicationEvent(
      events::ApplicationEventType id,
      std::function<void(const std::shared_ptr<ApplicationEvent>&)> callback) = 0;
  // True when the event was cancelled.
  virtual bool emitEvent(const std::shared_ptr<CustomEvent>& event) = 0;
  // Null when the application parks no event payloads.
  [[nodiscard]] virtual eventPayloadStore* eventPayloads() = 0;

  // --- what a window leaves behind when it goes
  virtual void cancelWindowCalls(unsigned windowID) = 0;
  virtual void dropWindowStreams(unsigned windowID) = 0;
  // Unregisters the window from the application's window manager.
  virtual void windowClosed(unsigned windowID) = 0;

  // --- the options windows read
  [[nodiscard]] virtual const WindowsOptions& windowsOptions() = 0;
  [[nodiscard]] virtual const std::vector<std::uint8_t>& icon() = 0;
  // The application's error handler, which a window's webview reports to as well; may be empty.
  [[nodiscard]] virtual const std::function<void(const Error&)>& errorHandler() = 0;
  // The flags a page's runtime starts with; none while no platform runs.
  [[nodiscard]] virtual std::optional<std::map<std::string, nlohmann::json>> runtimeFlags() = 0;
  // Filled by the first webview set up, from its runtime version.
  virtual void setCapabilities(internal::capabilities::Capabilities capabilities) = 0;

  // --- errors and the log
  virtual void handleError(const Error& err) = 0;
  [[noreturn]] virtual void handleFatalError(const Error& err) = 0;
  virtual void handleWarning(const std::string& text) = 0;
  virtual void info(std::string_view message, std::initializer_list<logging::Attr> attrs = {}) = 0;
  virtual void debug(std::string_view message, std::initializer_list<logging::Attr> attrs = {}) = 0;
  // On a task of its own: the caller never waits for the handler.
  virtual void logOnTask(logging::Level level, std::string_view message,
                         std::vector<logging::Attr> attrs) = 0;
};

}  // namespace fenro::application
