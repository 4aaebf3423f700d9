/*
 * Checks the autostart manager against a back end in memory, without touching the system. One test
 * follows a single entry from enabled to disabled; the other makes sure that a failing back end
 * and a missing one both end in errors.
 */
#include "framework/pkg/application/core/autostart_manager.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fenro::application {
namespace {

// A back end that keeps one entry in memory, or fails every call once told to.
class memoryAutostart final : public internal::autostart::autostartImpl {
 public:
  explicit memoryAutostart(bool failing = false) : failing_(failing) {}
  Result<> disable() override {
    if (failing_) return std::unexpected(Error("registry gone"));
    name_.clear();
    return {};
  }
  Result<> enable(std::string_view identifier, const std::vector<std::string>& arguments) override {
    if (failing_) return std::unexpected(Error("registry gone"));
    // The fixed name for an empty identifier lets a test tell Enable() from a call that names its
    // entry.
    name_ = identifier.empty() ? "made-from-name" : std::string(identifier);
    arguments_ = arguments;
    return {};
  }
  Result<AutostartStatus> status() override {
    if (failing_) return std::unexpected(Error("registry gone"));
    // An empty name_ stands for "not registered", which is why disable() only clears it. The
    // default status must then read as not enabled.
    if (name_.empty()) return AutostartStatus{};
    return AutostartStatus{
        .Enabled = true, .Path = "HKCU\\Run\\" + name_, .Strategy = "registry-run"};
  }
  // Public so that the test can see which arguments reached the back end.
  std::vector<std::string> arguments_;

 private:
  bool failing_;
  std::string name_;
};

TEST(AutostartManager, HandsTheOptionsToTheBackEndAndReportsItsState) {
  auto backend = std::make_unique<memoryAutostart>();
  // Taken before the move empties `backend`; the pointer stays valid because the manager now owns
  // the object.
  memoryAutostart* seen = backend.get();
  AutostartManager manager(std::move(backend));

  ASSERT_TRUE(manager.IsEnabled());
  EXPECT_FALSE(*manager.IsEnabled());
  ASSERT_TRUE(manager.EnableWithOptions({.Identifier = "Koravel", .Arguments = {"--autostart"}}));
  EXPECT_EQ(seen->arguments_, std::vector<std::string>{"--autostart"});
  EXPECT_EQ(
      *manager.Status(),
      (AutostartStatus{.Enabled = true, .Path = "HKCU\\Run\\Koravel", .Strategy = "registry-run"}));
  ASSERT_TRUE(manager.Enable());
  EXPECT_EQ(manager.Status()->Path, "HKCU\\Run\\made-from-name");
  ASSERT_TRUE(manager.Disable());
  EXPECT_FALSE(*manager.IsEnabled());
}

TEST(AutostartManager, ErrorsOfTheBackEndAndAMissingBackEndReachTheCaller) {
  AutostartManager failing(std::make_unique<memoryAutostart>(true));
  AutostartManager none;
  for (AutostartManager* manager : {&failing, &none}) {
    EXPECT_FALSE(manager->Enable());
    EXPECT_FALSE(manager->Disable());
    EXPECT_FALSE(manager->IsEnabled());
    EXPECT_FALSE(manager->Status());
  }
  // The text is the back end's own, which shows that the manager does not reword it.
  EXPECT_EQ(failing.IsEnabled().error().Text(), "registry gone");
}

}  // namespace
}  // namespace fenro::application
