#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "desktop/internal/config/config.hpp"
#include "desktop/internal/config/config_testing.hpp"

namespace koravel::config {
namespace {

using testing::scratchFolder;
using testing::writeAll;

// Something other than a file at the settings path is refused at once: a named pipe with no writer
// would otherwise hold the start-up for ever, and a device would be read as settings.
TEST(ConfigLoadPosix, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  scratchFolder folder;
  const auto fifo = folder / "fifo/settings.json";
  std::filesystem::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto directory = folder / "directory/settings.json";
  std::filesystem::create_directories(directory);
  const struct {
    std::filesystem::path path;
    const char* kind;
  } cases[] = {
      {fifo, "a named pipe"},
      {directory, "a folder"},
      {"/dev/null", "a character device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto loading = std::async(std::launch::async, [&] { return Load(c.path); });
    if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // A writer that comes and goes lets the blocked open return, so the test ends.
      const int writer = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      FAIL() << "Load waited on what is at the path";
    }
    auto [cfg, err] = loading.get();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Text(), "read " + c.path.string() + ": not a regular file (" + c.kind + ")");
    EXPECT_EQ(cfg, Config{});
  }
}

// A link is followed: a profile may keep its settings elsewhere.
TEST(ConfigLoadPosix, ALinkToAFileIsReadThrough) {
  scratchFolder folder;
  writeAll(folder / "elsewhere.json", R"({"closeToTray":false})");
  std::filesystem::create_symlink(folder / "elsewhere.json", folder / "settings.json");
  auto [cfg, err] = Load(folder / "settings.json");
  ASSERT_FALSE(err) << err->Text();
  EXPECT_FALSE(cfg.CloseToTray);
}

}  // namespace
}  // namespace koravel::config
