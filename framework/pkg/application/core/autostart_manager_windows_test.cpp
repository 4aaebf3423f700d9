/*
 * Runs the application's autostart manager against the real registry of the current user, from the
 * installed Windows platform through enabling, reading the status and disabling.
 */
#include <gtest/gtest.h>

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/core/windows_platform_windows.hpp"

namespace fenro::application {
namespace {

// The application's manager writes the current user's Run key of this (test) prefix.
TEST(AutostartManagerWindows, TheApplicationsManagerRegistersThisProgramUnderTheRunKey) {
  installWindowsPlatform();
  App* app = newApplication({.Name = "Fenro Autostart Test"}, frameworkQueues{});
  AutostartManager& autostart = app->Autostart;

  // Removes an entry that an earlier broken-off run may have left, and so must succeed when there
  // is none.
  ASSERT_TRUE(autostart.Disable());
  ASSERT_TRUE(autostart.EnableWithOptions({.Identifier = "FenroAutostartTest"}));
  Result<AutostartStatus> status = autostart.Status();
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_EQ(status->Path,
            "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\FenroAutostartTest");
  // Takes the entry out again, so the test program does not stay registered to start with the
  // system.
  ASSERT_TRUE(autostart.Disable());
  Result<bool> enabled = autostart.IsEnabled();
  ASSERT_TRUE(enabled) << enabled.error().Text();
  EXPECT_FALSE(*enabled);
}

}  // namespace
}  // namespace fenro::application
