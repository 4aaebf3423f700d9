#pragma once

// Login keeping and the client's orderly exit. The service keeps its login in a session cookie
// that the browser engine would drop when the program ends; the client makes it persistent, and
// saves it again whenever the service may have issued a new one: saves are coalesced (a 100 ms
// timer), one is in flight at a time with a 5-second limit, and a request while one is in flight
// runs once more after it. The client's own exit hides its windows, lets the main window load a
// small page that answers "exit-ready", saves the cookie a last time and only then runs the
// framework's quit, at the latest 2 seconds after the exit began.
//
//   applicationSession framework(*app);   // the application's windows and its quit
//   sessionKeeper keeper(framework);
//   controller.login = &keeper;           // before the command loop starts

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/internal/desktop/desktop.hpp"
#include "framework/pkg/conc/timer.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {
class App;
}

namespace koravel::desktop {

// What login keeping needs of the framework: the session operations of a client window's webview,
// and the framework's own quit.
class sessionFramework {
 public:
  virtual ~sessionFramework() = default;
  // Makes the window's session cookie for `origin` persistent; `done` runs exactly once, on any
  // task.
  virtual void keepSession(const windowRef& window, const std::string& origin,
                           std::function<void(std::optional<fenro::Error>)> done) = 0;
  // Calls `changed`, from any task, for every response the window's page receives from `origin`.
  virtual fenro::Result<> watchSession(const windowRef& window, const std::string& origin,
                                       std::function<void()> changed) = 0;
  // Adds "Open in new tab" to the browser's menu of the links to `server` in the window's page.
  virtual fenro::Result<> enableLinkTabs(const windowRef& window, const std::string& server) = 0;
  // The framework's quit sequence; returns once it has run.
  virtual void quit() = 0;
};

// The framework's side over the application: its webview windows and its Quit. A window that is
// no webview window of the framework has no webview ("webview is not ready").
class applicationSession final : public sessionFramework {
 public:
  explicit applicationSession(fenro::application::App& app) : app_(app) {}

  void keepSession(const windowRef& window, const std::string& origin,
                   std::function<void(std::optional<fenro::Error>)> done) override;
  fenro::Result<> watchSession(const windowRef& window, const std::string& origin,
                               std::function<void()> changed) override;
  fenro::Result<> enableLinkTabs(const windowRef& window, const std::string& server) override;
  void quit() override;

 private:
  fenro::application::App& app_;
};

// The periods of login keeping; tests shorten them.
struct sessionTimings {
  fenro::conc::Duration saveDelay = std::chrono::milliseconds(100);
  fenro::conc::Duration saveTimeout = std::chrono::seconds(5);
  fenro::conc::Duration shutdownDeadline = std::chrono::seconds(2);
};

// The client's login keeping and exit, on the command loop. Its timers and the framework's
// callbacks reach it only through commands, which run while the loop does; it must outlive the
// loop.
class sessionKeeper final : public clientSession {
 public:
  explicit sessionKeeper(sessionFramework& framework, sessionTimings timings = {})
      : framework_(framework), timings_(timings) {}

  void preserveSession(desktopApp& app) override;
  void scheduleSessionSave(desktopApp& app) override;
  void quit(desktopApp& app, std::string_view reason) override;
  // Beside any save in flight: a second one finds the cookie already kept and changes nothing.
  void saveBeforeSessionEnd(desktopApp& app, std::function<void()> saved) override;
  void watchSessionResponses(desktopApp& app, const windowRef& window) override;
  // The link menu of the configured server's links.
  fenro::Result<> enableLinkTabs(desktopApp& app, const windowRef& window) override;

 private:
  void keepSessionCookie(const windowRef& window, const std::string& server,
                         std::function<void(std::optional<fenro::Error>)> completion);
  void saved(desktopApp& app, fenro::conc::Timer timeout, std::uint64_t generation,
             const std::optional<fenro::Error>& err);
  void timedOut(desktopApp& app, std::uint64_t generation);
  void frameworkQuit();

  sessionFramework& framework_;
  sessionTimings timings_;
  std::optional<fenro::conc::Timer> deadline_;
  bool frameworkQuitRun_ = false;
};

// The address of the shutdown page for the run's nonce: a data address whose page posts the
// "exit-ready" packet through whichever bridge the page has.
[[nodiscard]] std::string shutdownURL(std::string_view nonce);

}  // namespace koravel::desktop
