#pragma once

// The application object as the rooms it builds reach it: one object that implements each room's
// narrow host, so that a room sees only what its host declares.

#include <functional>
#include <memory>
#include <string>

#include "framework/pkg/application/host/clipboard_host.hpp"
#include "framework/pkg/application/host/dialog_host.hpp"
#include "framework/pkg/application/host/event_host.hpp"
#include "framework/pkg/application/host/main_thread.hpp"
#include "framework/pkg/application/host/menu_host.hpp"
#include "framework/pkg/application/host/tray_host.hpp"
#include "framework/pkg/application/host/updater_application.hpp"

namespace fenro::application {

class App;

class appRoomHosts final : public mainThreadDispatcher,
                           public clipboardHost,
                           public dialogHost,
                           public eventHost,
                           public menuHost,
                           public trayHost,
                           public updaterApplication {
 public:
  // Keeps only the reference: the application makes this before the managers that are handed it.
  explicit appRoomHosts(App& app) : app_(app) {}

  bool dispatchOnMainThread(std::function<void()> fn, std::function<void()> abandoned) override;
  [[nodiscard]] mainThreadDispatcher& mainThread() override { return *this; }
  void reportError(const Error& err) override;

  // --- clipboardHost
  [[nodiscard]] Result<std::unique_ptr<clipboardImpl>> newClipboard() override;

  // --- dialogHost
  [[nodiscard]] dialogFactory& dialogs() override;
  [[noreturn]] void reportFatalError(const Error& err) override;
  void warning(const std::string& text) override;

  // --- eventHost
  void listenedFor(events::ApplicationEventType id) override;
  [[nodiscard]] EventProcessor& customEvents() override;

  // --- menuHost
  [[nodiscard]] bool applicationRunning() override;
  [[nodiscard]] Result<std::unique_ptr<menuImpl>> newMenuImpl(Menu& menu) override;
  [[nodiscard]] std::string applicationName() override;
  void showAbout() override;
  [[nodiscard]] std::shared_ptr<Window> currentWindow() override;
  [[nodiscard]] ContextMenuManager& contextMenus() override;
  [[nodiscard]] KeyBindingManager& keyBindings() override;

  // --- trayHost (and menuHost)
  [[nodiscard]] bool platformRunning() override;
  [[nodiscard]] Result<std::unique_ptr<systemTrayImpl>> newSystemTrayImpl(
      SystemTray& tray) override;
  [[nodiscard]] systemTrayRegistry& trays() override;
  void runOrDeferToAppRun(std::shared_ptr<runnable> r) override;
  [[nodiscard]] EventManager& events() override;
  [[nodiscard]] ScreenManager& screens() override;
#ifdef _WIN32
  [[nodiscard]] nativeShell* shell() override;
  [[nodiscard]] std::string windowClass() override;
#endif
  void debug(std::string_view message, std::initializer_list<logging::Attr> attrs) override;

  // --- updaterApplication (and menuHost)
  [[nodiscard]] WindowManager& windows() override;
  void quit() override;

 private:
  App& app_;
};

}  // namespace fenro::application
