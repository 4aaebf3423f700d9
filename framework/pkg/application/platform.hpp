#pragma once

// The seams between the portable application object and the parts that come from elsewhere: the
// platform application, the updater's helper-mode check and the single-instance lock. Each is a
// process-wide factory that the part providing it installs before New.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "framework/internal/autostart/autostart.hpp"
#include "framework/internal/operatingsystem/operatingsystem.hpp"
#include "framework/pkg/application/options.hpp"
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

struct platformFactories {
  std::function<std::unique_ptr<platformApp>(App&)> newPlatformApp;
  // Returns in a normal start; never returns in update-helper mode.
  std::function<void()> handleHelperMode;
  std::function<singleInstanceAcquired(App&, const SingleInstanceOptions&)> acquireSingleInstance;
  std::function<std::unique_ptr<globalShortcutImpl>(App&)> newGlobalShortcutImpl;
  // Logs the platform facts at Info level.
  std::function<void(App&)> logPlatformInfo;
  // The facts of the platform for pages: the runtime loader and the browser runtime's version.
  std::function<std::map<std::string, nlohmann::json>(const Options&)> platformEnvironment;
  // The operating system's record (id, name, version, branding).
  std::function<internal::operatingsystem::OS()> probeOperatingSystem;
  // The start-with-the-system back end for the application (named by its options).
  std::function<std::unique_ptr<internal::autostart::autostartImpl>(App&)> newAutostartImpl;
  // The clipboard the application's clipboard manager works through.
  std::function<std::unique_ptr<clipboardImpl>()> newPlatformClipboard;
  // The native half of a window, made when the window runs.
  std::function<std::unique_ptr<webviewWindowImpl>(WebviewWindow& parent)> newWebviewWindowImpl;
  // The page bridge: the transport used when the options name none, the asset server, the
  // streams of pages and the page runtime script.
  std::function<std::shared_ptr<Transport>(const logging::Logger&)> newHTTPTransport;
  std::function<Result<std::shared_ptr<AssetServer>>(AssetServerOptions)> newAssetServer;
  std::function<std::unique_ptr<streamEndpoint>(App&)> newStreamManager;
  std::function<std::string()> runtimeJS;
};

// Install before New; read by New and Run.
[[nodiscard]] platformFactories& factories();

}  // namespace fenro::application
