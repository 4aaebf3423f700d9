#include <gtest/gtest.h>

#include <filesystem>

#include "framework/pkg/updater/restart.hpp"

namespace fenro::updater {
namespace {

class quitCounter final : public Host {
 public:
  int quits = 0;
  bool Emit(const std::string&, std::vector<nlohmann::json>) override { return false; }
  std::function<void()> OnEvent(const std::string&,
                                std::function<void(const nlohmann::json&)>) override {
    return [] {};
  }
  std::shared_ptr<WindowHandle> OpenWindow(const WindowOptions&) override { return nullptr; }
  void Quit() override { ++quits; }
};

// Off Windows the staging folder still finds the executable, and a restart is refused plainly
// without quitting.
TEST(RestartOnThisSystem, ResolvesTheExecutableAndRefusesToStartAHelper) {
  Result<std::string> target = resolveTarget();
  ASSERT_TRUE(target) << target.error().Text();
  EXPECT_EQ(std::filesystem::path(*target).filename(), "updater_helper_test");

  quitCounter host;
  Result<> restarted = restartThroughHelper("/nowhere/fenro-update-1/app", {}, host);
  ASSERT_FALSE(restarted);
  EXPECT_EQ(restarted.error().Text(),
            "updater: spawn helper: the update helper runs on Windows only");
  EXPECT_EQ(host.quits, 0);
}

}  // namespace
}  // namespace fenro::updater
