#pragma once

// The settings window: the client's own page for its preferences, and what the client shows
// instead of the main window while no server is configured. The page is built into the program;
// it talks to the client with "settings-ready", "configure" and "test-notification" packets.
//
//   autostart::FrameworkManager startup(app->Autostart);
//   settingsWindowRoom settings(windows, startup, kDefaultServer);
//   desktop.settingsPage = &settings;

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "desktop/internal/autostart/autostart.hpp"
#include "desktop/internal/desktop/desktop.hpp"
#include "desktop/internal/desktop/windows.hpp"

namespace koravel::desktop {

// The service's address the form offers while none is configured; a setting of the build.
[[nodiscard]] std::string_view defaultServer();

inline constexpr std::string_view kStartupModeMessage =
    "Choose tray or taskbar for Windows startup.";

// The settings page with its placeholders filled: the settings object and the setup script.
[[nodiscard]] std::string settingsPage(const nlohmann::json& settings);

class settingsWindowRoom final : public clientSettings {
 public:
  // `windows` places the window; `startup` is the start-with-Windows entry; `fallbackServer` is
  // what the form shows while no server is configured.
  settingsWindowRoom(clientWindowRoom& windows, autostart::Manager& startup,
                     std::string fallbackServer)
      : windows_(windows), startup_(startup), fallbackServer_(std::move(fallbackServer)) {}

  void showSettings(desktopApp& app) override;
  void refreshSettings(desktopApp& app) override;
  void configure(desktopApp& app, const packet& form) override;

  // The object the page fills its form from.
  [[nodiscard]] nlohmann::json settingsJSON(const desktopApp& app);

 private:
  void showResult(desktopApp& app, std::string_view text);
  // Drops the windows, the inbox and the login of the server the client leaves.
  void leaveServer(desktopApp& app);

  clientWindowRoom& windows_;
  autostart::Manager& startup_;
  std::string fallbackServer_;
};

}  // namespace koravel::desktop
