/*
 * Passes the first exit request on to the framework's quit and refuses link tabs with a fixed
 * error.
 */
#include "desktop/internal/desktop/framework_quit.hpp"

#include <string>

#include "framework/pkg/application/core/app.hpp"

namespace koravel::desktop {

void frameworkQuit::quit(desktopApp& app, std::string_view reason) {
  if (app.quitting) return;
  app.logger.Info("Exit requested", {{"reason", std::string(reason)}});
  // Set before Quit, so that a request arriving during it stops at the check above.
  app.quitting = true;
  app.app->Quit();
}

fenro::Result<> frameworkQuit::enableLinkTabs(desktopApp&, const windowRef&) {
  return std::unexpected(fenro::Error(std::string(kNoLinkTabs)));
}

}  // namespace koravel::desktop
