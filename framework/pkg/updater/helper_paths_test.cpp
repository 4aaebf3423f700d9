/*
 * Checks the path functions and the log's time format on fixed strings, with no file system or
 * clock. The cleaning cases run as a table, and the time cases pass the offset in, so the zone of
 * the machine does not matter.
 */
#include "framework/pkg/updater/helper_paths.hpp"

#include <gtest/gtest.h>

#include "framework/pkg/updater/helper_log.hpp"

namespace fenro::updater {
namespace {

TEST(HelperPaths, SplitJoinAndCleanLexically) {
  EXPECT_EQ(parentFolder("C:\\a\\fenro-update-1\\b.exe"), "C:\\a\\fenro-update-1");
  EXPECT_EQ(parentFolder("/tmp/x"), "/tmp");
  EXPECT_EQ(parentFolder("x"), ".");
  EXPECT_EQ(baseName("C:\\a/fenro-update-1"), "fenro-update-1");
  EXPECT_EQ(joinPath("C:\\Temp", "f.log"), "C:\\Temp\\f.log");
  EXPECT_EQ(joinPath("C:\\Temp\\", "f.log"), "C:\\Temp\\f.log");
  EXPECT_EQ(joinPath("/tmp", "f.log"), "/tmp/f.log");
  const std::pair<const char*, const char*> cleaned[] = {
      {"C:/Apps//Koravel/", "C:\\Apps\\Koravel"},
      {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
      {"C:\\..\\a", "C:\\a"},
      {"a\\..\\..\\b", "..\\b"},
      {"C:\\", "C:\\"},
      {"", "."},
  };
  for (const auto& [path, clean] : cleaned) EXPECT_EQ(cleanWindowsPath(path), clean) << path;
}

TEST(HelperLog, WritesLocalTimesInRfc3339) {
  std::tm t{};
  // tm counts years from 1900 and months from 0, so 11 is December; the one-digit fields show the
  // padding with zeros.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 6;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  EXPECT_EQ(rfc3339(t, 0), "2026-12-06T09:05:03Z");
  EXPECT_EQ(rfc3339(t, 3600), "2026-12-06T09:05:03+01:00");
  EXPECT_EQ(rfc3339(t, -(9 * 3600 + 30 * 60)), "2026-12-06T09:05:03-09:30");
}

}  // namespace
}  // namespace fenro::updater
