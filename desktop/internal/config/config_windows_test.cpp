#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <future>

#include "desktop/internal/config/config.hpp"
#include "desktop/internal/config/config_testing.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace koravel::config {
namespace {

using testing::leftovers;
using testing::readAll;
using testing::scratchFolder;

Config chosen(std::int64_t width) {
  Config cfg;
  cfg.Server = "https://koravel.example";
  cfg.MainWidth = width;
  cfg.MainWindow = {
      .X = -1280, .Y = 0, .Width = width, .Height = 900, .Screen = "65537", .Positioned = true};
  return cfg;
}

// A profile under a name that needs UTF-16 all the way down, saved over and over: each save
// replaces the last one whole, through the system's own replace.
TEST(ConfigWindows, SavesReplaceAndReloadOnTheRealFileSystem) {
  scratchFolder folder("-\xd0\x9f\xd1\x80\xd0\xbe\xd1\x84\xd0\xb8\xd0\xbb\xd1\x8c \xc3\xbc");
  const auto path = folder / "Koravel/settings.json";
  for (std::int64_t width : {900, 1000, 1100}) {
    ASSERT_TRUE(Save(path, chosen(width)));
    auto [cfg, err] = Load(path);
    ASSERT_FALSE(err) << err->Text();
    EXPECT_EQ(cfg, chosen(width));
  }
  EXPECT_EQ(leftovers(path.parent_path()), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

// Another program holding the file open without letting it be replaced: the save fails with the
// system's error, and the file and its folder are as they were.
TEST(ConfigWindows, AFileHeldOpenIsNotReplaced) {
  scratchFolder folder;
  const auto path = folder / "settings.json";
  ASSERT_TRUE(Save(path, chosen(900)));
  const std::string before = readAll(path);
  {
    const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const fenro::Result<> saved = Save(path, chosen(1000));
    CloseHandle(held);
    ASSERT_FALSE(saved);
    EXPECT_NE(fenro::w32::AsSystemError(saved.error()), nullptr) << saved.error().Text();
  }
  EXPECT_EQ(readAll(path), before);
  EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
  // Once it is let go, the next save goes through.
  ASSERT_TRUE(Save(path, chosen(1000)));
  EXPECT_EQ(Load(path).first, chosen(1000));
}

// Only a file on a disk is read: a folder or a device at the path is refused by name, and a pipe
// whose server never writes is refused at once rather than read for ever.
TEST(ConfigWindows, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  scratchFolder folder;
  const auto directory = folder / "settings.json";
  std::filesystem::create_directory(directory);
  const std::wstring pipeName =
      L"\\\\.\\pipe\\koravel-config-test-" + std::to_wstring(GetCurrentProcessId());
  // Its one instance waits for a client; connected, a reader gets nothing until it writes.
  const HANDLE server = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
  const struct {
    std::filesystem::path path;
    const char* kind;
  } cases[] = {
      {directory, "a folder"},
      {L"\\\\.\\NUL", "a character device"},
      {pipeName, "a named pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(pathText(c.path));
    auto loading = std::async(std::launch::async, [&] { return Load(c.path); });
    if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // The reader's wait ends with the pipe, so the test ends.
      CloseHandle(server);
      FAIL() << "Load waited on what is at the path";
    }
    auto [cfg, err] = loading.get();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->Text(), "read " + pathText(c.path) + ": not a regular file (" + c.kind + ")");
    EXPECT_EQ(cfg, Config{});
  }
  CloseHandle(server);
}

}  // namespace
}  // namespace koravel::config
