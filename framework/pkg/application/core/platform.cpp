/*
 * Keeps the one platform that supplies native parts to the whole process, with a placeholder
 * standing in until a real one is installed. The placeholder answers requests for parts with a
 * notSupported error and requests for facts with empty values, so callers get a result to check
 * and never a null platform. installPlatform and installedPlatform share one slot and take its
 * mutex for each swap or read.
 */
#include "framework/pkg/application/core/platform.hpp"

#include <cstdlib>
#include <mutex>

#include "framework/pkg/application/clipboard/clipboard.hpp"
#include "framework/pkg/application/dialog/dialog.hpp"
#include "framework/pkg/application/keys/global_shortcut.hpp"
#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/application/page_bridge/page_bridge.hpp"
#include "framework/pkg/application/tray/system_tray.hpp"
#include "framework/pkg/application/window/webview_window_impl.hpp"

namespace fenro::application {

// Only the exact value "1" counts; "0", "true", an empty value or an unset variable do not. The
// null test must come first, as a string_view cannot be built from a null pointer.
bool helperModeRequested() {
  const char* value = std::getenv("FENRO_UPDATER_HELPER");
  return value != nullptr && std::string_view(value) == "1";
}

namespace {

// The platform before one is installed: it has no part and no facts.
class noPlatform final : public platform {
 public:
  // Succeeds on an ordinary start, as there is nothing to handle; it fails only when helper mode
  // was asked for.
  Result<> handleHelperMode() override {
    if (helperModeRequested()) return std::unexpected(notSupported("update-helper mode"));
    return {};
  }
  Result<std::unique_ptr<platformApp>> newPlatformApp(App&) override {
    return std::unexpected(notSupported("platform application"));
  }
  Result<singleInstanceAcquired> acquireSingleInstance(App&,
                                                       const SingleInstanceOptions&) override {
    return std::unexpected(notSupported("single-instance lock"));
  }
  Result<std::unique_ptr<globalShortcutImpl>> newGlobalShortcutImpl(App&) override {
    return std::unexpected(notSupported("global shortcuts"));
  }
  // The next three have no way to report an error, so they log nothing and return an empty map and
  // a default-made record.
  void logPlatformInfo(App&) override {}
  std::map<std::string, nlohmann::json> platformEnvironment(const Options&) override { return {}; }
  internal::operatingsystem::OS probeOperatingSystem() override { return {}; }
  Result<std::unique_ptr<internal::autostart::autostartImpl>> newAutostartImpl(App&) override {
    return std::unexpected(notSupported("start with the system"));
  }
  Result<std::unique_ptr<clipboardImpl>> newClipboard() override {
    return std::unexpected(notSupported("clipboard"));
  }
  Result<std::unique_ptr<messageDialogImpl>> newMessageDialogImpl(MessageDialog&) override {
    return std::unexpected(notSupported("message dialogs"));
  }
  Result<std::unique_ptr<openFileDialogImpl>> newOpenFileDialogImpl(
      OpenFileDialogStruct&) override {
    return std::unexpected(notSupported("file dialogs"));
  }
  Result<std::unique_ptr<saveFileDialogImpl>> newSaveFileDialogImpl(
      SaveFileDialogStruct&) override {
    return std::unexpected(notSupported("file dialogs"));
  }
  Result<std::unique_ptr<webviewWindowImpl>> newWebviewWindowImpl(WebviewWindow&) override {
    return std::unexpected(notSupported("native windows"));
  }
  Result<std::shared_ptr<Transport>> newHTTPTransport(const logging::Logger&) override {
    return std::unexpected(notSupported("HTTP transport"));
  }
  Result<std::shared_ptr<AssetServer>> newAssetServer(AssetServerOptions) override {
    return std::unexpected(notSupported("asset server"));
  }
  Result<std::unique_ptr<streamEndpoint>> newStreamManager(App&) override {
    return std::unexpected(notSupported("streams"));
  }
  Result<std::string> runtimeJS() override { return std::unexpected(notSupported("page runtime")); }
  Result<std::unique_ptr<systemTrayImpl>> newSystemTrayImpl(SystemTray&) override {
    return std::unexpected(notSupported("system tray"));
  }
  Result<std::unique_ptr<menuImpl>> newMenuImpl(Menu&) override {
    return std::unexpected(notSupported("native menus"));
  }
};

// `current` is never null: it starts as the placeholder, and installPlatform puts a new
// placeholder in when given null.
struct installed {
  std::mutex mu;
  std::shared_ptr<platform> current = std::make_shared<noPlatform>();
};

installed& slot() {
  // Never freed: applications keep using their platform until the process ends.
  static auto* shared = new installed();
  return *shared;
}

}  // namespace

// Returns the platform that was installed before, so the caller can put it back later. Installing
// A and then null returns the placeholder first and A second.
std::shared_ptr<platform> installPlatform(std::shared_ptr<platform> p) {
  installed& s = slot();
  std::lock_guard guard(s.mu);
  if (!p) p = std::make_shared<noPlatform>();
  // The swap leaves the old platform in `p`, which is handed out; if the caller drops it, its
  // destructor runs after the mutex is released.
  s.current.swap(p);
  return p;
}

// Returns a shared copy made under the mutex, so a platform stays alive for its holders after
// another replaces it. A holder does not notice later installs.
std::shared_ptr<platform> installedPlatform() {
  installed& s = slot();
  std::lock_guard guard(s.mu);
  return s.current;
}

}  // namespace fenro::application
