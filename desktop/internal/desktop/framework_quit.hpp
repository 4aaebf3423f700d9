#pragma once

// The client's exit while it keeps no login across runs: the framework's quit, once. Nothing is
// saved before it, and the browser's menu of the server's links stays as the runtime has it.
//
//   frameworkQuit exit;
//   app.login = &exit;   // before the command loop starts

#include <string_view>

#include "desktop/internal/desktop/desktop.hpp"

namespace koravel::desktop {

inline constexpr std::string_view kNoLinkTabs = "this build keeps no login and adds no link menu";

class frameworkQuit final : public clientSession {
 public:
  // No login is kept: there is nothing to save.
  void preserveSession(desktopApp&) override {}
  void scheduleSessionSave(desktopApp&) override {}
  // Logs the reason, sets `quitting` and runs the framework's quit; a second call does nothing.
  void quit(desktopApp& app, std::string_view reason) override;
  // The error kNoLinkTabs: the entry is not added.
  [[nodiscard]] fenro::Result<> enableLinkTabs(desktopApp& app, const windowRef& window) override;
  void watchSessionResponses(desktopApp&, const windowRef&) override {}
};

}  // namespace koravel::desktop
