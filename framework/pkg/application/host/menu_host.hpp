#pragma once

// The application as its menus reach it: the main thread menus are built on, whether the
// application runs and the platform that makes a menu's native half, what the standard roles do
// to the application (its name, the about box, quit, the window the edit roles act on), the
// registries a menu joins (context menus by name, the application's key bindings), and the
// application's error handling and log. Core implements it and hands it to the menu manager; the
// menus, items and roles, made without a host, read processHost<menuHost>().
//
//   if (menuHost* host = processHost<menuHost>()) host->contextMenus().Remove(name_);

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "framework/pkg/application/host/main_thread.hpp"
#include "framework/pkg/application/host/process_host.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/logging/logger.hpp"

namespace fenro::application {

class ContextMenuManager;
class KeyBindingManager;
class Menu;
class Window;
class menuImpl;

class menuHost {
 public:
  virtual ~menuHost() = default;
  [[nodiscard]] virtual mainThreadDispatcher& mainThread() = 0;

  // The platform application exists (from Run on): the application menu is built from then on.
  [[nodiscard]] virtual bool platformRunning() = 0;
  // From the start of the dispatchers on: only then does a menu's Update make its native half.
  [[nodiscard]] virtual bool applicationRunning() = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<menuImpl>> newMenuImpl(Menu& menu) = 0;

  // --- what the standard roles do
  [[nodiscard]] virtual std::string applicationName() = 0;
  // The platform's about box with the application's name, description and icon; nothing before
  // Run. Runs on the caller's task.
  virtual void showAbout() = 0;
  // Runs the quit sequence on the main thread and waits for it; nothing before Run.
  virtual void quit() = 0;
  // The window the platform reports as activated last; none when there is none.
  [[nodiscard]] virtual std::shared_ptr<Window> currentWindow() = 0;

  // --- the registries a menu joins
  [[nodiscard]] virtual ContextMenuManager& contextMenus() = 0;
  // Where the accelerators of a menu that no window shows are bound.
  [[nodiscard]] virtual KeyBindingManager& keyBindings() = 0;

  virtual void reportError(const Error& err) = 0;
  virtual void warning(const std::string& text) = 0;
  virtual void debug(std::string_view message, std::initializer_list<logging::Attr> attrs) = 0;
};

}  // namespace fenro::application
