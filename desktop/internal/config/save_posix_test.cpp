#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop/internal/config/config.hpp"
#include "desktop/internal/config/config_testing.hpp"

namespace koravel::config {
namespace {

// The profile holds the login's settings: only the user may list or read them.
TEST(ConfigSavePosix, FoldersAndFileAreTheUsersOnly) {
  testing::scratchFolder folder;
  const auto path = folder / "profile/nested/settings.json";
  const mode_t saved = ::umask(0);
  const bool ok = Save(path, Config{}).has_value();
  ::umask(saved);
  ASSERT_TRUE(ok);
  struct stat info {};
  for (const auto& made : {folder / "profile", folder / "profile/nested"}) {
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace koravel::config
