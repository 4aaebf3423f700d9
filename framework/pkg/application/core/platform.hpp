#pragma once

// The seams between the portable application object and the system it runs on: the platform
// application (the message loop's half of App) and the one platform object that makes it and
// every other system part. A platform implements its interface whole; a part it lacks answers
// ErrNotSupported, so nothing is silently switched off by a missing piece.

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/autostart/autostart.hpp"
#include "framework/internal/operatingsystem/operatingsystem.hpp"
#include "framework/pkg/application/core/options.hpp"
#include "framework/pkg/application/host/dialog_host.hpp"
#include "framework/pkg/application/host/not_supported.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/events/events.hpp"
#include "framework/pkg/logging/logger.hpp"

namespace fenro::application {

class App;
class clipboardImpl;
class globalShortcutImpl;
class WebviewWindow;
class webviewWindowImpl;
class Transport;
class AssetServer;
struct AssetServerOptions;
class streamEndpoint;
class SystemTray;
class systemTrayImpl;
class Menu;
class menuImpl;

// The platform half of the application (windowsApp on Windows).
class platformApp {
 public:
  virtual ~platformApp() = default;
  [[nodiscard]] virtual std::map<std::string, nlohmann::json> GetFlags(const Options& options) = 0;
  // The quit sequence: the ShouldQuit veto (App::shouldQuit), App::cleanup, then the end of the
  // loop. Always called on the main thread.
  virtual void destroy() = 0;
  // Wakes the main thread for the closure stored under `id`; on the main thread itself it runs
  // it at once (App::runStoredCallback).
  virtual void dispatchOnMainThread(std::uint64_t id) = 0;
  [[nodiscard]] virtual std::string getAccentColor() = 0;
  [[nodiscard]] virtual unsigned getCurrentWindowID() = 0;
  virtual void hide() = 0;
  [[nodiscard]] virtual bool isDarkMode() = 0;
  [[nodiscard]] virtual bool isOnMainThread() = 0;
  [[nodiscard]] virtual std::string name() = 0;
  virtual void on(events::ApplicationEventType id) = 0;
  // Queues the start-up events (setupCommonEvents first) and runs the message loop; each wake-up
  // calls App::invokeCallback.
  virtual Result<> run() = 0;
  virtual void setIcon(const std::vector<std::uint8_t>& icon) = 0;
  virtual void show() = 0;
  virtual void showAboutDialog(const std::string& name, const std::string& description,
                               const std::vector<std::uint8_t>& icon) = 0;
  // Reads the monitors and lays them out in the application's screen manager; on the main thread.
  [[nodiscard]] virtual Result<> processAndCacheScreens() = 0;
};

// The lock of one instance per unique id.
class singleInstanceLock {
 public:
  virtual ~singleInstanceLock() = default;
  // Hands this launch's arguments to the instance that holds the lock.
  virtual Result<> notifyFirstInstance() = 0;
  virtual void release() = 0;
};

struct singleInstanceAcquired {
  std::unique_ptr<singleInstanceLock> manager;
  // Another instance holds the lock.
  bool alreadyRunning = false;
  std::optional<Error> err;
};

// True when the environment asks for update-helper mode (FENRO_UPDATER_HELPER is exactly "1").
[[nodiscard]] bool helperModeRequested();

class platform : public dialogFactory {
 public:
  virtual ~platform() = default;
  // Returns at once in a normal start. In update-helper mode it does the helper's work and ends
  // the process; a platform that cannot answers an error, which New treats as fatal.
  [[nodiscard]] virtual Result<> handleHelperMode() = 0;
  // Made by Run on the thread that becomes the main thread.
  [[nodiscard]] virtual Result<std::unique_ptr<platformApp>> newPlatformApp(App& app) = 0;
  [[nodiscard]] virtual Result<singleInstanceAcquired> acquireSingleInstance(
      App& app, const SingleInstanceOptions& options) = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<globalShortcutImpl>> newGlobalShortcutImpl(
      App& app) = 0;
  // Logs the platform facts at Info level.
  virtual void logPlatformInfo(App& app) = 0;
  // The facts of the platform for pages: the runtime loader and the browser runtime's version.
  [[nodiscard]] virtual std::map<std::string, nlohmann::json> platformEnvironment(
      const Options& options) = 0;
  // The operating system's record (id, name, version, branding).
  [[nodiscard]] virtual internal::operatingsystem::OS probeOperatingSystem() = 0;
  // The start-with-the-system back end for the application (named by its options).
  [[nodiscard]] virtual Result<std::unique_ptr<internal::autostart::autostartImpl>>
  newAutostartImpl(App& app) = 0;
  // The clipboard the application's clipboard manager works through.
  [[nodiscard]] virtual Result<std::unique_ptr<clipboardImpl>> newClipboard() = 0;
  // The native half of a window, made when the window runs.
  [[nodiscard]] virtual Result<std::unique_ptr<webviewWindowImpl>> newWebviewWindowImpl(
      WebviewWindow& parent) = 0;
  // The page bridge: the transport used when the options name none, the asset server, the
  // streams of pages and the page runtime script. The application runs without a part its
  // platform does not support.
  [[nodiscard]] virtual Result<std::shared_ptr<Transport>> newHTTPTransport(
      const logging::Logger& logger) = 0;
  [[nodiscard]] virtual Result<std::shared_ptr<AssetServer>> newAssetServer(
      AssetServerOptions options) = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<streamEndpoint>> newStreamManager(App& app) = 0;
  [[nodiscard]] virtual Result<std::string> runtimeJS() = 0;
  // The platform half of a tray, made when the tray runs.
  [[nodiscard]] virtual Result<std::unique_ptr<systemTrayImpl>> newSystemTrayImpl(
      SystemTray& parent) = 0;
  // The native form of a menu, made by its first Update while the application runs; it lives as
  // long as the menu.
  [[nodiscard]] virtual Result<std::unique_ptr<menuImpl>> newMenuImpl(Menu& menu) = 0;
};

// Installs the platform that New (and everything the application made by it) uses, and gives the
// one it replaces. The program installs its platform once, before New; tests install fakes.
std::shared_ptr<platform> installPlatform(std::shared_ptr<platform> p);
// The installed platform; before any is installed, one that supports nothing.
[[nodiscard]] std::shared_ptr<platform> installedPlatform();

}  // namespace fenro::application
