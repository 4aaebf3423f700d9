#include <gtest/gtest.h>

#include <filesystem>

#include "framework/pkg/updater/restart.hpp"
#include "framework/pkg/updater/updater_testing.hpp"

namespace fenro::updater {
namespace {

// Off Windows the staging folder still finds the executable, and a restart is refused plainly
// without quitting.
TEST(RestartOnThisSystem, ResolvesTheExecutableAndRefusesToStartAHelper) {
  Result<std::string> target = resolveTarget();
  ASSERT_TRUE(target) << target.error().Text();
  EXPECT_EQ(std::filesystem::path(*target).filename(), "updater_helper_test");

  testing::recordingHost host;
  Result<> restarted = restartThroughHelper("/nowhere/fenro-update-1/app", {}, host);
  ASSERT_FALSE(restarted);
  EXPECT_EQ(restarted.error().Text(),
            "updater: spawn helper: the update helper runs on Windows only");
  EXPECT_EQ(host.quits.load(), 0);
}

}  // namespace
}  // namespace fenro::updater
