/*
 * Supplies the Windows implementation behind the portable application: one platform object whose
 * methods build the Windows half of a window, dialog, menu, tray, lock or shortcut set on request.
 * The caller passes in its portable record or the App, and gets back an owned implementation, or
 * an error where a precondition fails. The single state the object holds is the set of tray shell
 * calls, handed to the trays it makes. Installing the platform comes first, since the factories
 * are reached through the installed object.
 */
#include "framework/pkg/application/core/windows_platform_windows.hpp"

#include "framework/internal/webview2/webviewloader/loader.hpp"
#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/core/asset_server.hpp"
#include "framework/pkg/application/core/windows_app_windows.hpp"
#include "framework/pkg/application/dialog/dialog.hpp"
#include "framework/pkg/application/dialog/windows_dialog_windows.hpp"
#include "framework/pkg/application/keys/global_shortcut_windows.hpp"
#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/application/menu/menu_windows.hpp"
#include "framework/pkg/application/page_bridge/page_bridge.hpp"
#include "framework/pkg/application/page_bridge/runtime/page_runtime.hpp"
#include "framework/pkg/application/single_instance/single_instance.hpp"
#include "framework/pkg/application/single_instance/single_instance_windows.hpp"
#include "framework/pkg/application/streams/stream_wire.hpp"
#include "framework/pkg/application/transport/http_transport.hpp"
#include "framework/pkg/application/tray/system_tray.hpp"
#include "framework/pkg/application/tray/system_tray_windows.hpp"
#include "framework/pkg/application/window/webview_window_impl.hpp"
#include "framework/pkg/application/window/webview_window_windows.hpp"
#include "framework/pkg/updater/helper_mode.hpp"

namespace fenro::application {

namespace {

// The lock as the application holds it: the hand-off goes out with this process's arguments.
class windowsSingleInstance final : public singleInstanceLock {
 public:
  // Takes sole ownership. Both methods use the manager without a null check, so it must not be
  // null; acquireSingleInstance wraps one only after testing it.
  explicit windowsSingleInstance(std::unique_ptr<singleInstanceManager> manager)
      : manager_(std::move(manager)) {}
  Result<> notifyFirstInstance() override {
    // The arguments are read at the moment of the hand-off, not when the lock is made.
    return manager_->notifyFirstInstance(processArguments());
  }
  void release() override { manager_->release(); }

 private:
  std::unique_ptr<singleInstanceManager> manager_;
};

class windowsPlatformImpl final : public platform {
 public:
  explicit windowsPlatformImpl(trayShell shell) : trayShell_(std::move(shell)) {}

  // In helper mode the process swaps the executable and ends here.
  Result<> handleHelperMode() override {
    // Returning from this call means the process is not a helper, so start-up goes on with a plain
    // success.
    updater::HandleHelperMode();
    return {};
  }

  Result<std::unique_ptr<platformApp>> newPlatformApp(App& app) override {
    return std::make_unique<windowsApp>(app);
  }

  Result<singleInstanceAcquired> acquireSingleInstance(
      App& app, const SingleInstanceOptions& options) override {
    // Holds the App by reference, and the lock and the manager each receive this callable, so the
    // App has to outlive them.
    auto warn = [&app](const std::string& text) { app.handleWarning(text); };
    singleInstanceStart start =
        newSingleInstanceManager(options, std::make_unique<windowsLock>(warn), warn);
    // Failure to acquire travels inside a successful Result: a second process gets alreadyRunning
    // = true with err left unset, while another failure sets err and leaves alreadyRunning alone.
    // Callers must look at both fields, not just at the Result.
    singleInstanceAcquired got;
    if (!start.acquired) {
      if (errs::Is(start.acquired.error(), errAlreadyRunning())) {
        got.alreadyRunning = true;
      } else {
        got.err = start.acquired.error();
      }
    }
    // Tested apart from the error, so a manager that comes with a failed acquire is still passed
    // on. A second process needs it to call notifyFirstInstance.
    if (start.manager)
      got.manager = std::make_unique<windowsSingleInstance>(std::move(start.manager));
    return got;
  }

  Result<std::unique_ptr<globalShortcutImpl>> newGlobalShortcutImpl(App& app) override {
    // The window is looked up when the shortcuts ask for it, not now, so this object can be made
    // before the application runs. A null impl and one that is not a windowsApp both make the cast
    // null and end in the same error.
    return std::make_unique<windowsGlobalShortcuts>([&app]() -> Result<HWND> {
      auto* platform = dynamic_cast<windowsApp*>(app.impl());
      if (platform == nullptr) return std::unexpected(errShortcutsNeedRunningApp());
      return platform->hotKeyWindow();
    });
  }

  void logPlatformInfo(App& app) override { logPlatformFacts(app); }

  std::map<std::string, nlohmann::json> platformEnvironment(const Options& options) override {
    // A failed version lookup does not fail the report: "WebView2" then maps to an empty string.
    Result<std::string> version = webviewVersion(options);
    return {
        {"UsingBuiltInLoader", internal::webview2::webviewloader::UsingBuiltInLoader.load()},
        {"WebView2", version ? *version : std::string()},
    };
  }

  internal::operatingsystem::OS probeOperatingSystem() override {
    return internal::operatingsystem::platformInfo().first;
  }

  Result<std::unique_ptr<internal::autostart::autostartImpl>> newAutostartImpl(App& app) override {
    return std::make_unique<internal::autostart::windowsAutostart>(app.options().Name);
  }

  Result<std::unique_ptr<clipboardImpl>> newClipboard() override {
    return std::make_unique<windowsClipboard>();
  }

  Result<std::unique_ptr<messageDialogImpl>> newMessageDialogImpl(MessageDialog& dialog) override {
    return std::make_unique<windowsDialog>(dialog.host(), dialog, false);
  }
  Result<std::unique_ptr<openFileDialogImpl>> newOpenFileDialogImpl(
      OpenFileDialogStruct& dialog) override {
    return std::make_unique<windowOpenFileDialog>(dialog);
  }
  Result<std::unique_ptr<saveFileDialogImpl>> newSaveFileDialogImpl(
      SaveFileDialogStruct& dialog) override {
    return std::make_unique<windowSaveFileDialog>(dialog);
  }

  Result<std::unique_ptr<webviewWindowImpl>> newWebviewWindowImpl(WebviewWindow& window) override {
    // Refused before construction, so a windowsWebviewWindow made here starts with a window that
    // has a host.
    if (window.host() == nullptr)
      return std::unexpected(notSupported("windows without an application"));
    return std::make_unique<windowsWebviewWindow>(window);
  }
  Result<std::shared_ptr<Transport>> newHTTPTransport(const logging::Logger& logger) override {
    return std::shared_ptr<Transport>(NewHTTPTransport({HTTPTransportWithLogger(logger)}));
  }
  Result<std::shared_ptr<AssetServer>> newAssetServer(AssetServerOptions options) override {
    return newApplicationAssetServer(std::move(options));
  }
  Result<std::unique_ptr<streamEndpoint>> newStreamManager(App& app) override {
    return std::unique_ptr<streamEndpoint>(newPageStreams(app.Host()));
  }
  Result<std::string> runtimeJS() override { return std::string(PageRuntimeScript()); }
  Result<std::unique_ptr<systemTrayImpl>> newSystemTrayImpl(SystemTray& tray) override {
    // A tray needs the running application's shell; without it the caller gets a not-supported
    // error instead of a tray.
    if (tray.host().shell() == nullptr) {
      return std::unexpected(notSupported("trays without a running Windows application"));
    }
    // Passed without a move, because later trays need the same calls.
    return std::make_unique<windowsSystemTray>(tray, tray.host(), trayShell_);
  }
  Result<std::unique_ptr<menuImpl>> newMenuImpl(Menu& menu) override {
    return std::make_unique<windowsMenu>(menu);
  }

 private:
  // Set once at construction and read by newSystemTrayImpl; the overload taking a trayShell lets a
  // caller replace the calls for the trays of this platform.
  trayShell trayShell_;
};

}  // namespace

std::shared_ptr<platform> windowsPlatform(trayShell shell) {
  return std::make_shared<windowsPlatformImpl>(std::move(shell));
}

std::shared_ptr<platform> windowsPlatform() {
  return windowsPlatform(systemTrayShell());
}

// The value installPlatform returns is discarded, so this function tells its caller nothing about
// the outcome.
void installWindowsPlatform() {
  (void)installPlatform(windowsPlatform());
}

}  // namespace fenro::application
