/*
 * Builds the client's rooms in two steps and points the desktopApp's fields at them. The second
 * step reads app.app, so it needs the framework's application to exist. The app receives plain
 * pointers, so this object has to outlive their use.
 */
#include "desktop/internal/desktop/client_rooms.hpp"

#include <string>

#include "desktop/internal/desktop/windows_badges.hpp"
#include "framework/pkg/application/core/app.hpp"

namespace koravel::desktop {

void clientRooms::attach(
    desktopApp& app,
    const std::shared_ptr<fenro::services::notifications::NotificationService>& toasts,
    const std::shared_ptr<fenro::services::dock::DockService>& dock) {
  worker_ = std::make_shared<notificationLifecycle>(toastBackend(toasts));
  badges_ = std::make_shared<badgeService>(std::make_shared<windowsBadges>(dock), app.logger);
  toasts_.emplace(worker_);
  app.windows = &windows_;
  app.tray = &tray_;
  app.menus = &menus_;
  app.notifier = &*toasts_;
  app.badges = badges_.get();
}

void clientRooms::attachApplication(desktopApp& app) {
  startup_.emplace(app.app->Autostart);
  // startup_ must be filled first: dereferencing an empty optional is undefined. The same holds
  // for session_ before keeper_.
  settings_.emplace(windows_, *startup_, std::string(defaultServer()));
  browser_.emplace(app.app->Browser);
  session_.emplace(*app.app);
  keeper_.emplace(*session_);
  app.settingsPage = &*settings_;
  app.browser = &*browser_;
  app.login = &*keeper_;
}

// Call after attach, which makes both objects; until then the pointers are null.
std::vector<fenro::application::Service> clientRooms::services() {
  // The worker first: the framework stops its services in reverse, so toasts outlast the badges.
  return {fenro::application::NewService(worker_), fenro::application::NewService(badges_)};
}

}  // namespace koravel::desktop
