/*
 * Table tests for the path functions, each row pairing an input with its expected result and
 * printing the input when it fails. Together they cover drive and share prefixes, both separators,
 * parents that cannot be resolved, and the empty path.
 */
#include "framework/internal/webview2/webviewloader/path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenro::internal::webview2::webviewloader {
namespace {

// "C:runtime" depends on the drive's current directory and "\runtime" on the current drive, so
// neither is absolute. A bare prefix fails for lack of a separator after it.
TEST(Path, AbsoluteNeedsADriveOrShareFollowedByASeparator) {
  const struct {
    std::string path;
    bool absolute;
  } cases[] = {
      {"C:\\runtime", true},
      {"c:/runtime", true},
      {"\\\\host\\share\\x", true},
      {"C:runtime", false},
      {"C:", false},
      {"\\runtime", false},
      {"runtime", false},
      {"..\\runtime", false},
      {"\\\\host\\share", false},
      {"\\\\host", false},
      {"", false},
      {"1:\\x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << c.path;
}

TEST(Path, CleanResolvesSeparatorsDotsAndParents) {
  const struct {
    std::string path;
    std::string want;
  } cases[] = {
      {"C:\\a\\\\b\\.\\c", "C:\\a\\b\\c"},
      {"C:/a/b/../c/", "C:\\a\\c"},
      {"C:\\..\\..\\a", "C:\\a"},  // never above the root
      {"a\\..\\..\\b", "..\\b"},   // a relative path keeps the parents it cannot resolve
      {"\\\\host\\share\\a\\..\\b", "\\\\host\\share\\b"},
      {"", "."},
      {"a\\..", "."},
      {"C:", "C:."},
      {"C:\\", "C:\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.path), c.want) << c.path;
}

TEST(Path, JoinPutsTheClientDllUnderTheRuntimeFolder) {
  EXPECT_EQ(joinPath({"C:\\app\\", "runtime", "EBWebView", "x64", "EmbeddedBrowserWebView.dll"}),
            "C:\\app\\runtime\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  // Cleaning runs on the joined text, so ".." in one element can cancel the element before it:
  // C:\app\..\rt becomes C:\rt.
  EXPECT_EQ(joinPath({"C:\\app", "..\\rt\\.", "x64"}), "C:\\rt\\x64");
  EXPECT_EQ(joinPath({"", "a", "", "b"}), "a\\b");
  EXPECT_EQ(joinPath({"", ""}), "");
}

// After a trailing separator the last element is empty for dirPath, which keeps the whole folder,
// while baseName drops the separator and still names that folder.
TEST(Path, DirAndBaseSplitTheLastElement) {
  const struct {
    std::string path;
    std::string dir;
    std::string base;
  } cases[] = {
      {"C:\\app\\program.exe", "C:\\app", "program.exe"},
      {"C:\\rt\\120.0.2210.91\\", "C:\\rt\\120.0.2210.91", "120.0.2210.91"},
      {"C:/rt/120.0.2210.91", "C:\\rt", "120.0.2210.91"},
      {"C:\\", "C:\\", "\\"},
      {"program.exe", ".", "program.exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dirPath(c.path), c.dir) << c.path;
    EXPECT_EQ(baseName(c.path), c.base) << c.path;
  }
}

}  // namespace
}  // namespace fenro::internal::webview2::webviewloader
