#include "desktop/internal/desktop/client_rooms.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/internal/desktop/badges.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"

namespace koravel::desktop {
namespace {

namespace fa = fenro::application;

// Start-up's order: attach before the application exists, attachApplication right after New.
// Every room the loop calls through is set by the end, and the services are the worker, then the
// badges, so that the framework stops the toasts last.
TEST(ClientRooms, AttachEveryRoomTheLoopCallsAndHandOverTheServicesInOrder) {
  const auto errors = std::make_shared<fa::testing::errorLog>();
  fa::testing::runningApp running(fa::testing::reportingTo(errors));
  desktopApp app;
  clientRooms rooms;
  rooms.attach(app, fenro::services::notifications::NotificationService::New(),
               fenro::services::dock::DockService::New(badgeOptions()));
  EXPECT_NE(app.windows, nullptr);
  EXPECT_NE(app.tray, nullptr);
  EXPECT_NE(app.menus, nullptr);
  EXPECT_NE(app.notifier, nullptr);
  EXPECT_NE(app.badges, nullptr);

  const std::vector<fa::Service> services = rooms.services();
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services[0].getServiceName(), "koravel/notifications");
  EXPECT_EQ(services[1].getServiceName(), "koravel/badges");
  // The badge service registered is the one the loop calls.
  EXPECT_EQ(static_cast<clientBadges*>(static_cast<badgeService*>(services[1].Instance().get())),
            app.badges);

  app.app = running.app;
  rooms.attachApplication(app);
  EXPECT_NE(app.settingsPage, nullptr);
  EXPECT_NE(app.browser, nullptr);
  EXPECT_NE(app.login, nullptr);
  EXPECT_TRUE(errors->get().empty());
}

}  // namespace
}  // namespace koravel::desktop
