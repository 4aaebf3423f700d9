/*
 * Checks Set() with POSIX paths against a recording manager and a fixed program path, and
 * ownExecutable() against the running test binary.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/internal/autostart/autostart.hpp"
#include "desktop/internal/autostart/autostart_testing.hpp"

namespace koravel::autostart {
namespace {

using namespace testing;
using ::testing::ElementsAre;

TEST(AutostartPosix, WritesTheEntryForTheProfileInUse) {
  recordingManager manager;
  const auto program = [] { return Result<std::string>(R"(C:\Koravel\Koravel.exe)"); };
  ASSERT_TRUE(Set(manager, true, "/home/me/Koravel profile/settings.json", program));
  EXPECT_THAT(manager.calls, ElementsAre("EnableWithOptions"));
  ASSERT_EQ(manager.enabled.size(), 1u);
  EXPECT_EQ(manager.enabled[0].Identifier, "Koravel");
  EXPECT_EQ(manager.enabled[0].Arguments, entry("/home/me/Koravel profile"));

  // A relative settings path is made absolute against the working directory.
  const std::string cwd = std::filesystem::current_path().string();
  // The length limit applies here too: program, "--autostart" and "--profile" take 50 of the 260
  // units and the folder its length plus 3, so with "/profile" added the working directory can
  // have at most 199 units.
  ASSERT_TRUE(Set(manager, true, "profile/./settings.json", program));
  EXPECT_EQ(manager.enabled.back().Arguments, entry(cwd + "/profile"));
  ASSERT_TRUE(Set(manager, true, "settings.json", program));
  EXPECT_EQ(manager.enabled.back().Arguments, entry(cwd));
}

TEST(AutostartPosix, TheOwnExecutableIsResolved) {
  Result<std::string> self = ownExecutable();
  ASSERT_TRUE(self) << self.error().Text();
  EXPECT_TRUE(std::filesystem::path(*self).is_absolute());
  EXPECT_FALSE(std::filesystem::is_symlink(*self));
  // Tied to the file name of the test binary; renaming its build target breaks this line.
  EXPECT_TRUE(self->ends_with("koravel_autostart_test"));
}

}  // namespace
}  // namespace koravel::autostart
