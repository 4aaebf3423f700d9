#pragma once

// The client's windows on the service: the main window and the chat window, made from one
// template. Every document in them runs the document-start text first; each completed navigation
// reports the page ready to the framework, and the ready page gets the bridge script with its
// configuration. Every window first shows the loading page, which hands over to the service.
//
//   clientWindowRoom windows(scripts);            // the page bundles of the program
//   app.windows = &windows;
//   windows.openMain(app, "/acme/tasks");          // on the command loop

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/internal/desktop/desktop.hpp"
#include "desktop/internal/desktop/injection.hpp"
#include "desktop/internal/desktop/placement.hpp"

namespace koravel::desktop {

// "Koravel", or the company's name and " - Koravel".
[[nodiscard]] std::string windowTitle(std::string_view companyName);
// The chat window's title.
[[nodiscard]] std::string chatTitle(std::string_view companyName);

class clientWindowRoom final : public clientWindows {
 public:
  explicit clientWindowRoom(pageScripts scripts) : scripts_(std::move(scripts)) {}

  void openMain(desktopApp& app, std::string_view path) override;
  void openChatView(desktopApp& app) override;
  void openChatTab(desktopApp& app) override;
  void openPageTab(desktopApp& app, std::string_view path, bool duplicate) override;
  void openChatWindow(desktopApp& app, bool automatic) override;
  void closeChatWindow(desktopApp& app) override;
  void rememberChatWindow(desktopApp& app, bool wanted) override;
  void updateWindowTitles(desktopApp& app) override;
  void saveSizes(desktopApp& app) override { placements_.saveSizes(app); }
  void refreshScreens(desktopApp& app) override { placements_.refreshScreens(app); }

  // Creates the role's window ("main" or "chat") at `address` behind the loading page, keeps it as
  // `app.main` or `app.chat` and returns it; an address off the configured server makes no window
  // (null). The window is shown as its placement options say: start-up makes a main window
  // hidden or minimised this way.
  windowRef newWindow(desktopApp& app, std::string_view role, std::string_view title,
                      std::string_view address, std::int64_t width, std::int64_t height) override;
  // Makes every completed navigation of the window report its page ready to the framework.
  static void remotePageReady(const windowRef& window);
  // Runs the bridge injection in the main or chat window; nothing for any other.
  void inject(desktopApp& app, const windowRef& window) const;

  // The placement of every client window, the settings window's included.
  [[nodiscard]] windowPlacements& placements() { return placements_; }

 private:
  // On the loop after a window's page reported ready; `linkTabs` tells whether the window's link
  // menu is on.
  void pageReady(desktopApp& app, const windowRef& window, bool& linkTabs) const;

  pageScripts scripts_;
  windowPlacements placements_;
};

}  // namespace koravel::desktop
