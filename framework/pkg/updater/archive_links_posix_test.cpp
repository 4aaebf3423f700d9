// Links and permission bits, which only the host's file system keeps.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "framework/pkg/updater/archive_links.hpp"
#include "framework/pkg/updater/archive_testing.hpp"
#include "framework/pkg/updater/extract.hpp"
#include "framework/pkg/updater/tar.hpp"
#include "framework/pkg/updater/zip.hpp"

namespace fenro::updater {
namespace {

namespace fs = std::filesystem;
using testing::buildTar;
using testing::buildZip;
using testing::gzip;
using testing::listTop;
using testing::listTree;
using testing::readFile;
using testing::ScratchFolder;
using testing::TarMember;
using testing::writeFile;
using testing::ZipMember;

// The folder "/unpack" need not exist, as the check goes by names alone. Allowed texts may climb
// as far as the top-level entry: "a/../../b" from app/sub gives app/b. From app/lib, "../.."
// reaches the root and is refused.
TEST(ValidateSymlinkPath, KeepsTheTextInsideTheRootFromTheLinksOwnFolder) {
  const fs::path root = fs::path("/unpack");
  struct Case {
    std::string place;
    std::string text;
    std::string refusal;  // empty: allowed
  };
  const std::string escapes = "updater: archive symlink escapes root: ";
  const std::string absolute = "updater: archive symlink has absolute target: ";
  const Case cases[] = {
      {"app/current", "bin/tool", ""},
      {"app/lib/up", "../bin", ""},
      {"app/lib/top", "..", ""},
      {"app/self", ".", ""},
      {"app/sub/x", "a/../../b", ""},
      {"link", "..", escapes + "/unpack/link -> .."},
      // Only the top-level entry is installed: nothing beside it is there to point at.
      {"app/lib/root", "../..", escapes + "/unpack/app/lib/root -> ../.."},
      {"app/beside", "../neighbour", escapes + "/unpack/app/beside -> ../neighbour"},
      {"app/other", "../other/x", escapes + "/unpack/app/other -> ../other/x"},
      {"link", "x", escapes + "/unpack/link -> x"},
      {"link", "../unpack/x", escapes + "/unpack/link -> ../unpack/x"},
      {"app/lib/out", "../../../etc", escapes + "/unpack/app/lib/out -> ../../../etc"},
      {"app/out", "..\\..\\etc", escapes + "/unpack/app/out -> ..\\..\\etc"},
      {"app/out", "a/../../../etc", escapes + "/unpack/app/out -> a/../../../etc"},
      {"app/stream", "file:stream", escapes + "/unpack/app/stream -> file:stream"},
      {"app/nul", std::string("a\0b", 3), escapes + "/unpack/app/nul -> " + std::string("a\0b", 3)},
      {"app/abs", "/etc/passwd", absolute + "/etc/passwd"},
      {"app/rooted", "\\Windows", absolute + "\\Windows"},
      {"app/drive", "C:\\Windows", absolute + "C:\\Windows"},
      {"app/drive-relative", "c:Windows", absolute + "c:Windows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place + " -> " + c.text);
    auto valid = validateSymlinkPath(c.text, root / c.place, root);
    if (c.refusal.empty()) {
      EXPECT_TRUE(valid) << valid.error().Text();
    } else {
      // Stops here if the link was allowed, since there would be no error to read below.
      ASSERT_FALSE(valid);
      EXPECT_EQ(valid.error().Text(), c.refusal);
    }
  }
  // The link's path equals the root, so it has no place below it and even a plain text is refused.
  auto atRoot = validateSymlinkPath("x", root, root);
  ASSERT_FALSE(atRoot) << "a link in place of the folder itself";
}

// Links go in ahead of the files, the harder order: an unpacker that made them at once could write
// later files through them. In a zip the link's text is the member's data, and the mode marks it
// as a link.
std::string zipWith(const std::vector<std::pair<std::string, std::string>>& links,
                    const std::vector<std::string>& files) {
  std::vector<ZipMember> members;
  for (const auto& [place, text] : links)
    members.push_back({.name = place, .data = text, .mode = 0120777});
  for (const std::string& file : files)
    members.push_back({.name = file, .data = "data of " + file});
  return buildZip(members).bytes;
}

// The same archive in tar form, where type '2' marks a link and its text sits in the header
// instead of the data.
std::string tarGzWith(const std::vector<std::pair<std::string, std::string>>& links,
                      const std::vector<std::string>& files) {
  std::vector<TarMember> members;
  for (const auto& [place, text] : links)
    members.push_back({.name = place, .type = '2', .linkName = text});
  for (const std::string& file : files)
    members.push_back({.name = file, .data = "data of " + file});
  return gzip(buildTar(members));
}

// Runs both formats through the same expectations, so they cannot drift apart.
TEST(ArchiveLinks, AreMadeAfterEveryFileWithTheirTextAsGiven) {
  // The links come first in the archive; their targets exist only once the files are written.
  const std::vector<std::pair<std::string, std::string>> links = {
      {"app/current", "bin/tool"}, {"app/lib/up", "../bin"}, {"app/loose", "not-there"}};
  const std::vector<std::string> files = {"app/bin/tool", "app/lib/x"};
  for (const bool zip : {true, false}) {
    SCOPED_TRACE(zip ? "zip" : "tar.gz");
    ScratchFolder folder;
    const fs::path archive = folder.path() / (zip ? "a.zip" : "a.tgz");
    writeFile(archive, zip ? zipWith(links, files) : tarGzWith(links, files));
    // The target folder is made here, apart from the archive lying beside it.
    fs::create_directory(folder.path() / "out");
    auto result = zip ? extractZip(archive, folder.path() / "out")
                      : extractTarGz(archive, folder.path() / "out");
    ASSERT_TRUE(result) << result.error().Text();
    const fs::path app = folder.path() / "out" / "app";
    // read_symlink gives the stored text, which must not have been rewritten or made absolute.
    EXPECT_EQ(fs::read_symlink(app / "current"), "bin/tool");
    // Opening the link follows it, which shows that "bin/tool" resolves from the link's own
    // folder.
    EXPECT_EQ(readFile(app / "current"), "data of app/bin/tool");
    // Goes through a link to a folder: app/lib/up leads to app/bin, and the tool is found there.
    EXPECT_EQ(readFile(app / "lib" / "up" / "tool"), "data of app/bin/tool");
    // A link whose target does not exist is still made; only where it leads matters, not what is
    // there.
    EXPECT_EQ(fs::read_symlink(app / "loose"), "not-there");
  }
}

// Covers the whole path from archive to staging folder. A refusal must give the right message and
// leave nothing unpacked, even when the archive also holds good files.
TEST(ArchiveLinks, ThatLeadOutOrCarryOtherEntriesAreRefusedAndLeaveNothing) {
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<std::string> files;
    // Only the start and the end of a message are compared, because the middle holds the path of a
    // scratch folder that differs between runs.
    std::string prefix;
    std::string suffix;
  };
  const std::string escapes = "updater: archive symlink escapes root: ";
  const Case cases[] = {
      {"climbs above the root",
       {{"app/out", "../../beside"}},
       {"app/f"},
       escapes,
       "/app/out -> ../../beside"},
      {"absolute",
       {{"app/out", "/tmp"}},
       {"app/f"},
       "updater: archive symlink has absolute target: /tmp",
       ""},
      {"backslashes climb",
       {{"app/out", "..\\..\\beside"}},
       {"app/f"},
       escapes,
       "/app/out -> ..\\..\\beside"},
      // Made through the first link, the second would be made somewhere else than checked.
      {"a link made through a link",
       {{"app/x", "."}, {"app/x/y", "z"}},
       {"app/f"},
       "updater: archive entries app/x and app/x/y name the same file",
       ""},
      {"a link over a folder of files",
       {{"app/x", "."}},
       {"app/x/f"},
       "updater: archive entries app/x and app/x/f name the same file",
       ""},
      // Each text stays inside when read lexically; the system follows the first link and then
      // climbs from where it leads.
      {"a text through a link to its own folder",
       {{"app/s", "."}, {"app/t", "s/s/../../f"}},
       {"app/f"},
       "updater: archive symlink leads through another link ",
       "/app/t -> s/s/../../f"},
      {"a text through a link to a folder",
       {{"app/d", "sub/deeper"}, {"app/t", "d/../f"}},
       {"app/f", "app/sub/deeper/g"},
       "updater: archive symlink leads through another link ",
       "/app/t -> d/../f"},
      {"a text through a link in another case",
       {{"app/s", "."}, {"app/t", "S/../f"}},
       {"app/f"},
       "updater: archive symlink leads through another link ",
       "/app/t -> S/../f"},
      {"a link to a link",
       {{"app/a", "b"}, {"app/b", "f"}},
       {"app/f"},
       "updater: archive symlink leads through another link ",
       "/app/a -> b"},
      {"out of the installed entry",
       {{"app/l", "../neighbour"}},
       {"app/f"},
       escapes,
       "/app/l -> ../neighbour"},
  };
  for (const Case& c : cases) {
    for (const bool zip : {true, false}) {
      SCOPED_TRACE(c.what + (zip ? " (zip)" : " (tar.gz)"));
      ScratchFolder base;
      const fs::path staging = base.path() / "staging";
      // A neighbour of the staging folder, which "../../beside" in the first case aims at; it has
      // to stay empty.
      const fs::path beside = base.path() / "beside";
      fs::create_directories(staging);
      fs::create_directories(beside);
      const std::string name = zip ? "update.zip" : "update.tar.gz";
      writeFile(staging / name, zip ? zipWith(c.links, c.files) : tarGzWith(c.links, c.files));
      // Unpacks next to the archive in staging, so the listing below also shows whether a partly
      // filled folder was left.
      auto staged = maybeExtractInto(staging / name);
      ASSERT_FALSE(staged) << "unpacked " << staged->string();
      const std::string text = staged.error().Text();
      EXPECT_TRUE(text.starts_with(c.prefix)) << text;
      EXPECT_TRUE(text.ends_with(c.suffix)) << text;
      // The archive itself is all that may remain.
      EXPECT_EQ(listTop(staging), std::vector<std::string>{name});
      EXPECT_TRUE(listTree(beside).empty());
    }
  }
}

// Uses lstat so that a link would report its own bits and not its target's. The mask drops the
// file type and keeps the nine permission bits.
unsigned permissionsOf(const fs::path& path) {
  struct stat found {};
  EXPECT_EQ(::lstat(path.c_str(), &found), 0) << path;
  return found.st_mode & 0777;
}

// An entry's own bits are kept; an entry with none gets 0644 as a file and 0755 as a folder.
// Folders that exist only as part of another entry's name get 0755 too.
TEST(ArchiveModes, ComeFromTheEntryOrTheDefaults) {
  // Fixes the mask for the whole process, since the system takes its bits away from new files and
  // folders. 022 leaves 0755 and 0644 whole, so the result does not depend on who runs the test.
  const mode_t previous = ::umask(022);
  ScratchFolder folder;
  const fs::path zipFile = folder.path() / "a.zip";
  // The zip modes carry the file type above the permission bits: 0100000 is a regular file with no
  // permissions, so z/plain falls back to 0644. z/dos names another creator and no mode, and is
  // expected to get the same default.
  writeFile(zipFile, buildZip({{.name = "z/run", .data = "x", .mode = 0100755},
                               {.name = "z/plain", .data = "x", .mode = 0100000},
                               {.name = "z/dos", .data = "x", .creator = 0},
                               {.name = "z/private/", .mode = 040700},
                               {.name = "z/bare/", .mode = 040000}})
                         .bytes);
  const fs::path tarFile = folder.path() / "a.tgz";
  // Here the type is a field of its own and the mode holds just permissions. t/made/on/the/way has
  // no entries for its folders, so unpacking has to make them.
  writeFile(tarFile, gzip(buildTar({{.name = "t/run", .data = "x", .mode = 0755},
                                    {.name = "t/plain", .data = "x", .mode = 0},
                                    {.name = "t/private/", .type = '5', .mode = 0700},
                                    {.name = "t/bare/", .type = '5', .mode = 0},
                                    {.name = "t/made/on/the/way", .data = "x", .mode = 0600}})));
  // Both archives go into one folder; their top-level names z and t keep them apart.
  ASSERT_TRUE(extractZip(zipFile, folder.path()));
  ASSERT_TRUE(extractTarGz(tarFile, folder.path()));
  ::umask(previous);
  // "z" and "t/made/on" are not entries of their archives: they show the bits of folders made on
  // the way. t/made/on/the/way keeps its 0600, so the defaults of its folders do not reach the
  // file.
  const std::pair<std::string, unsigned> expected[] = {
      {"z/run", 0755},     {"z/plain", 0644}, {"z/dos", 0644},     {"z/private", 0700},
      {"z/bare", 0755},    {"z", 0755},       {"t/run", 0755},     {"t/plain", 0644},
      {"t/private", 0700}, {"t/bare", 0755},  {"t/made/on", 0755}, {"t/made/on/the/way", 0600},
  };
  for (const auto& [place, bits] : expected) {
    EXPECT_EQ(permissionsOf(folder.path() / place), bits) << place;
  }
}

}  // namespace
}  // namespace fenro::updater
