#pragma once

// The application object as its windows and their manager reach it.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/pkg/application/host/window_host.hpp"

namespace fenro::application {

class App;
class appRoomHosts;
struct WebviewWindowOptions;

// What a window shares with the other rooms (the main thread, the platform's start and shell, the
// screens, the error roads and the log) it is given by the rooms' hosts; the rest is its own.
class appWindowHost final : public windowHost {
 public:
  // Keeps only the references: the application makes this before the window manager.
  appWindowHost(App& app, appRoomHosts& rooms) : app_(app), rooms_(rooms) {}

  [[nodiscard]] mainThreadDispatcher& mainThread() override;
  [[nodiscard]] bool onMainThread() override;
  [[nodiscard]] bool platformStarted() override;
  [[nodiscard]] Result<std::unique_ptr<webviewWindowImpl>> newWebviewWindowImpl(
      WebviewWindow& window) override;
  [[nodiscard]] std::optional<unsigned> currentWindowID() override;
  void runOrDeferToAppRun(std::shared_ptr<runnable> window) override;
  void runOnTask(std::function<void()> fn) override;
  [[nodiscard]] const conc::Context& context() override;
#if defined(_WIN32)
  [[nodiscard]] nativeShell* shell() override;
#endif

  void postWindowEvent(const windowEvent& event) override;
  void postWindowMessage(windowMessage message) override;
  [[nodiscard]] bool servesAssets() override;
  void postAssetRequest(std::shared_ptr<internal::assetserver::Request> request, unsigned windowID,
                        const std::string& windowName) override;

  [[nodiscard]] ScreenManager& screens() override;
  [[nodiscard]] std::shared_ptr<Menu> applicationMenu() override;
  [[nodiscard]] std::shared_ptr<ContextMenu> contextMenu(const std::string& name) override;
  bool processKeyBinding(const std::string& accelerator,
                         const std::shared_ptr<Window>& window) override;
  [[nodiscard]] std::function<void()> onApplicationEvent(
      events::ApplicationEventType id,
      std::function<void(const std::shared_ptr<ApplicationEvent>&)> callback) override;
  bool emitEvent(const std::shared_ptr<CustomEvent>& event) override;
  [[nodiscard]] eventPayloadStore* eventPayloads() override;

  void cancelWindowCalls(unsigned windowID) override;
  void dropWindowStreams(unsigned windowID) override;
  void windowClosed(unsigned windowID) override;

  [[nodiscard]] const WindowsOptions& windowsOptions() override;
  [[nodiscard]] const std::vector<std::uint8_t>& icon() override;
  [[nodiscard]] const std::function<void(const Error&)>& errorHandler() override;
  [[nodiscard]] std::optional<std::map<std::string, nlohmann::json>> runtimeFlags() override;
  void setCapabilities(internal::capabilities::Capabilities capabilities) override;

  void handleError(const Error& err) override;
  [[noreturn]] void handleFatalError(const Error& err) override;
  void handleWarning(const std::string& text) override;
  void info(std::string_view message, std::initializer_list<logging::Attr> attrs) override;
  void debug(std::string_view message, std::initializer_list<logging::Attr> attrs) override;
  void logOnTask(logging::Level level, std::string_view message,
                 std::vector<logging::Attr> attrs) override;

 private:
  App& app_;
  appRoomHosts& rooms_;
};

class WebviewWindow;

// A window of `app` from its options; nothing native until it runs. The window manager registers
// and starts it.
[[nodiscard]] std::shared_ptr<WebviewWindow> NewWindow(App& app, WebviewWindowOptions options);

}  // namespace fenro::application
