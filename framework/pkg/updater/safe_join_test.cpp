/*
 * Pins which entry names safeJoin accepts, where they land and how a refusal reads, along with the
 * lexical cleaning beneath it. The expected paths are built with the same preferred separators as
 * the results, so the tables hold on Windows and elsewhere. No file is created: the temporary
 * folder just supplies an absolute root.
 */
#include "framework/pkg/updater/safe_join.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace fenro::updater {
namespace {

namespace fs = std::filesystem;

fs::path preferred(fs::path path) {
  return path.make_preferred();
}

TEST(SafeJoin, LocalNamesLandWhereTheirCleanedNamePoints) {
  const fs::path root = preferred(fs::temp_directory_path() / "unpack");
  struct Case {
    std::string name;
    std::string lands;  // below the root; empty for the root itself
  };
  // Several names are near misses of the refusals: "lpt" lacks a digit, "com10" has two, and
  // "nul_file" and "auxiliary" merely begin like devices.
  const Case cases[] = {
      {"app/bin/tool", "app/bin/tool"},
      {"app\\bin\\tool.exe", "app/bin/tool.exe"},
      {"app//bin///tool", "app/bin/tool"},
      {"app/./bin/../lib/x", "app/lib/x"},
      {"a/b/../../c", "c"},
      {"app/", "app"},
      {"..x/y", "..x/y"},
      {"console.txt", "console.txt"},
      {"com10", "com10"},
      {"lpt", "lpt"},
      {"nul_file", "nul_file"},
      {"auxiliary/x", "auxiliary/x"},
      {"\xC3\xA9t\xC3\xA9/caf\xC3\xA9", "\xC3\xA9t\xC3\xA9/caf\xC3\xA9"},
      {".", ""},
      {"./", ""},
      {"", ""},
      {"a/..", ""},
  };
  for (const Case& c : cases) {
    auto joined = safeJoin(root, c.name);
    ASSERT_TRUE(joined) << c.name << ": " << joined.error().Text();
    // root / "" would append a separator and compare unequal to the root, so an empty `lands`
    // takes the root itself.
    const fs::path expected = c.lands.empty() ? root : preferred(root / utf8Path(c.lands));
    EXPECT_EQ(*joined, expected) << c.name;
  }
}

TEST(SafeJoin, NamesThatLeaveTheRootOrNameADeviceAreRefused) {
  const fs::path root = preferred(fs::temp_directory_path() / "unpack");
  // The entry with a NUL gives its length, 7, because a string made from the bare literal would
  // stop at "app/a".
  const std::string refused[] = {
      "..",
      "../evil",
      "app/../../evil",
      "..\\evil",
      "app\\..\\..\\evil",
      "/etc/passwd",
      "\\Windows\\evil",
      "//server/share/evil",
      "C:\\evil",
      "C:evil",
      "c:/evil",
      "app/file.txt:stream",
      "a:b",
      "NUL",
      "app/con",
      "Con.txt",
      "aux.tar.gz",
      "prn",
      "COM1",
      "com9.log",
      "LPT1",
      "lpt3 .txt",
      "nul ",
      "CONIN$",
      "conout$.x",
      "COM\xC2\xB9",
      "app/nul/x",
      std::string("app/a\0b", 7),
      "bad\xFFname",
      "app/.. /x",
      "app/...",
      "app/x.",
      "app/x ",
      "app. /x",
      "over\xC0\xAFlong",
  };
  for (const std::string& name : refused) {
    auto joined = safeJoin(root, name);
    ASSERT_FALSE(joined) << name << " -> " << joined->string();
    // The message carries the name as the archive wrote it, not its cleaned form.
    EXPECT_EQ(joined.error().Text(), "updater: archive entry escapes root: " + name);
  }
}

TEST(SafeJoin, RootWithATrailingSeparatorKeepsItsEntriesBelowIt) {
  const fs::path bare = preferred(fs::temp_directory_path() / "unpack");
  // Joining an empty path adds the trailing separator that this test is about.
  const fs::path trailing = bare / "";
  auto joined = safeJoin(trailing, "x/y");
  ASSERT_TRUE(joined) << joined.error().Text();
  EXPECT_EQ(cleanRoot(trailing), bare);
  EXPECT_EQ(*joined, preferred(bare / "x" / "y"));
}

TEST(CleanArchiveName, CollapsesLikeAPathCleaner) {
  // "../../a" keeps both climbs because it is relative, while "/../a" loses its climb at the root.
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},         {"a/b/", "a/b"},        {"a\\b", "a/b"}, {"./a/./b", "a/b"},
      {"a/../..", ".."}, {"../../a", "../../a"}, {"/../a", "/a"}, {"//a//b", "/a/b"},
  };
  for (const auto& [name, cleaned] : cases) EXPECT_EQ(cleanArchiveName(name), cleaned) << name;
}

}  // namespace
}  // namespace fenro::updater
