#pragma once

// The application as its trays reach it: the main thread every native operation of a tray runs
// on, the start that runs a tray with the application, the registry that keeps the trays, the
// platform that makes a tray's native half, the screens and application events the icon follows,
// and the application's error handling and log.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "framework/pkg/application/host/main_thread.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/logging/logger.hpp"

#ifdef _WIN32
#include "framework/pkg/application/host/native_shell.hpp"
#endif

namespace fenro::application {

class EventManager;
class ScreenManager;
class SystemTray;
class runnable;
class systemTrayImpl;
class systemTrayRegistry;

class trayHost {
 public:
  virtual ~trayHost() = default;
  [[nodiscard]] virtual mainThreadDispatcher& mainThread() = 0;

  // The platform application exists: from then on a tray that runs gets its platform half.
  [[nodiscard]] virtual bool platformRunning() = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<systemTrayImpl>> newSystemTrayImpl(
      SystemTray& tray) = 0;
  [[nodiscard]] virtual systemTrayRegistry& trays() = 0;
  // Runs `r` at once when the application runs, else when it starts.
  virtual void runOrDeferToAppRun(std::shared_ptr<runnable> r) = 0;

  [[nodiscard]] virtual EventManager& events() = 0;
  [[nodiscard]] virtual ScreenManager& screens() = 0;

#ifdef _WIN32
  // The Windows application's shell, null while there is none.
  [[nodiscard]] virtual nativeShell* shell() = 0;
  // The class of the application's native windows.
  [[nodiscard]] virtual std::string windowClass() = 0;
#endif

  virtual void reportError(const Error& err) = 0;
  // The application's fatal road: it does not return.
  [[noreturn]] virtual void reportFatalError(const Error& err) = 0;
  virtual void warning(const std::string& text) = 0;
  virtual void debug(std::string_view message, std::initializer_list<logging::Attr> attrs) = 0;
};

}  // namespace fenro::application
