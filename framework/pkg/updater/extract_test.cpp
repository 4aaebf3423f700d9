#include "framework/pkg/updater/extract.hpp"

#include <gtest/gtest.h>

#include "framework/pkg/updater/archive_testing.hpp"
#include "framework/pkg/updater/safe_join.hpp"

namespace fenro::updater {
namespace {

namespace fs = std::filesystem;
using testing::buildTar;
using testing::buildZip;
using testing::gzip;
using testing::listTree;
using testing::readFile;
using testing::ScratchFolder;
using testing::TarMember;
using testing::writeFile;
using testing::ZipMember;

// A staging folder beside a sibling that must stay untouched, as the running program's folder
// holds the staging folder.
struct Staging {
  ScratchFolder base;
  fs::path folder = base.path() / "fenro-update-1";
  fs::path sibling = base.path() / "beside";
  Staging() {
    fs::create_directories(folder);
    fs::create_directories(sibling);
  }
  [[nodiscard]] fs::path stage(std::string_view name, std::string_view bytes) const {
    const fs::path path = folder / utf8Path(name);
    writeFile(path, bytes);
    return path;
  }
};

std::string zipOf(const std::vector<ZipMember>& members) {
  return buildZip(members).bytes;
}
std::string tarGzOf(const std::vector<TarMember>& members) {
  return gzip(buildTar(members));
}

TEST(DetectArchive, ByTheEndOfTheNameInAnyCase) {
  const std::pair<std::string, ArchiveKind> cases[] = {
      {"app.zip", ArchiveKind::Zip},      {"APP.ZIP", ArchiveKind::Zip},
      {"app.tar.gz", ArchiveKind::TarGz}, {"App.Tar.Gz", ArchiveKind::TarGz},
      {"app.tgz", ArchiveKind::TarGz},    {"APP.TGZ", ArchiveKind::TarGz},
      {"app.gz", ArchiveKind::None},      {"app.tar", ArchiveKind::None},
      {"app.exe", ArchiveKind::None},     {"zip", ArchiveKind::None},
      {"app.zip.exe", ArchiveKind::None}, {"", ArchiveKind::None},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(detectArchive(name), kind) << name;
}

TEST(MaybeExtractInto, AnythingButAnArchiveIsStagedAsItIs) {
  Staging staging;
  const fs::path exe = staging.stage("Koravel.exe", "MZ new program");
  auto staged = maybeExtractInto(exe);
  ASSERT_TRUE(staged) << staged.error().Text();
  EXPECT_EQ(*staged, exe);
  EXPECT_EQ(readFile(exe), "MZ new program");
}

TEST(MaybeExtractInto, PromotesTheSingleTopLevelEntryOfEitherKind) {
  struct Case {
    std::string archiveName;
    std::string bytes;
    std::string promoted;
    std::vector<std::string> tree;  // of the promoted entry, when it is a folder
  };
  const std::string big(300 * 1024, 'x');  // longer than one copy buffer
  const Case cases[] = {
      {"update.zip", zipOf({{.name = "Koravel.exe", .data = "MZ zipped"}}), "Koravel.exe", {}},
      {"update.ZIP",
       zipOf({{.name = "Koravel.exe", .data = "MZ stored", .deflate = false}}),
       "Koravel.exe",
       {}},
      {"update.zip",
       zipOf({{.name = "app/", .mode = 040755},
              {.name = "app/Koravel.exe", .data = "MZ"},
              {.name = "app/res/big.bin", .data = big},
              {.name = "app/res\\win.txt", .data = "backslash"}}),
       "app",
       {"Koravel.exe", "res", "res/big.bin", "res/win.txt"}},
      {"update.tar.gz", tarGzOf({{.name = "Koravel.exe", .data = "MZ tarred"}}), "Koravel.exe", {}},
      {"update.tgz",
       tarGzOf({{.name = "app/", .type = '5', .mode = 0755},
                {.name = "app/Koravel.exe", .data = "MZ"},
                {.name = "big.bin", .data = big, .prefix = "app/res"},
                {.name = "app/fifo", .type = '6'},
                {.name = "app/hard", .type = '1', .linkName = "app/Koravel.exe"},
                {.name = "app/dev", .type = '3'}}),
       "app",
       {"Koravel.exe", "res", "res/big.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archiveName + " -> " + c.promoted);
    Staging staging;
    const fs::path archive = staging.stage(c.archiveName, c.bytes);
    auto staged = maybeExtractInto(archive);
    ASSERT_TRUE(staged) << staged.error().Text();
    EXPECT_EQ(*staged, staging.folder / c.promoted);
    EXPECT_EQ(testing::listTop(staging.folder), std::vector<std::string>{c.promoted})
        << "archive gone";
    if (c.tree.empty()) {
      EXPECT_TRUE(readFile(*staged).starts_with("MZ"));
    } else {
      EXPECT_EQ(listTree(*staged), c.tree);
      EXPECT_EQ(readFile(*staged / "res" / "big.bin"), big);
    }
  }
}

// A refused archive leaves the staging folder as it was: the archive, and nothing unpacked.
void expectRefused(const Staging& staging, const fs::path& archive, std::string_view archiveName,
                   const std::string& message, const ExtractLimits& limits = {}) {
  auto staged = maybeExtractInto(archive, limits);
  ASSERT_FALSE(staged) << "unpacked " << staged->string();
  EXPECT_EQ(staged.error().Text(), message);
  EXPECT_EQ(listTree(staging.folder), std::vector<std::string>{std::string(archiveName)});
  EXPECT_TRUE(listTree(staging.sibling).empty());
}

TEST(MaybeExtractInto, RefusesEveryEntryNameThatLeavesTheFolder) {
  const std::string hostile[] = {
      "../beside/evil.exe",
      "app/../../beside/evil.exe",
      "..\\beside\\evil.exe",
      "app\\..\\..\\beside\\evil.exe",
      "/tmp/evil.exe",
      "\\evil.exe",
      "C:\\evil.exe",
      "C:evil.exe",
      "app/evil.exe:stream",
      "app/NUL",
      "app/com1.txt",
      "app/LPT2.log/x",
      "app/.. /beside/evil.exe",
      "app/..  /..  /beside/evil.exe",
      "app/evil.exe. ",
  };
  for (const std::string& name : hostile) {
    SCOPED_TRACE(name);
    for (const bool zip : {true, false}) {
      Staging staging;
      // A good entry first, so that the refusal also has to take back what was written.
      const std::string archiveName = zip ? "update.zip" : "update.tar.gz";
      const fs::path archive = staging.stage(
          archiveName,
          zip ? zipOf({{.name = "app/ok.txt", .data = "ok"}, {.name = name, .data = "evil"}})
              : tarGzOf({{.name = "app/ok.txt", .data = "ok"}, {.name = name, .data = "evil"}}));
      expectRefused(staging, archive, archiveName, "updater: archive entry escapes root: " + name);
    }
  }
}

// NTFS takes a name in either letter case for one file: two entries that clean to the same name,
// so compared, would write one file twice, the second over the first.
TEST(MaybeExtractInto, RefusesTwoEntriesOfOneName) {
  struct Case {
    std::string first;
    std::string second;
    bool secondIsFolder;
  };
  const Case cases[] = {
      {"app/x", "app/x", false},      {"app/x", "app//x", false},  {"app/x", "app/./x", false},
      {"app/x", "app/y/../x", false}, {"app/x", "app/X", false},   {"app/x", "APP/x", false},
      {"app/x", "app/x/", true},      {"app/x", "app/X/y", false}, {"app/x/", "app/x", false},
  };
  for (const Case& c : cases) {
    for (const bool zip : {true, false}) {
      SCOPED_TRACE(c.first + " and " + c.second + (zip ? " (zip)" : " (tar.gz)"));
      Staging staging;
      const std::string archiveName = zip ? "update.zip" : "update.tar.gz";
      const auto folder = [](const std::string& name) { return name.ends_with('/'); };
      std::string bytes;
      if (zip) {
        const auto member = [&](const std::string& name) {
          return ZipMember{.name = name,
                           .data = folder(name) ? "" : name,
                           .mode = folder(name) ? 040755u : 0100644u};
        };
        bytes = zipOf({member(c.first), member(c.second)});
      } else {
        const auto member = [&](const std::string& name) {
          return TarMember{
              .name = name, .data = folder(name) ? "" : name, .type = folder(name) ? '5' : '0'};
        };
        bytes = tarGzOf({member(c.first), member(c.second)});
      }
      const fs::path archive = staging.stage(archiveName, bytes);
      expectRefused(
          staging, archive, archiveName,
          "updater: archive entries " + c.first + " and " + c.second + " name the same file");
    }
  }
  // One folder named twice is one folder, and the unpacking folder itself is no entry.
  Staging staging;
  const fs::path archive = staging.stage("update.tgz", tarGzOf({{.name = "./", .type = '5'},
                                                                {.name = "app/", .type = '5'},
                                                                {.name = "App/", .type = '5'},
                                                                {.name = "app/x", .data = "MZ"},
                                                                {.name = "./app/", .type = '5'}}));
  auto staged = maybeExtractInto(archive);
  if (staged) {
    EXPECT_EQ(listTree(*staged), std::vector<std::string>{"x"});
  } else {
    // Where letter case makes two folders, the archive has two top-level entries.
    EXPECT_EQ(staged.error().Text(),
              "updater: archive must contain exactly one top-level entry, got 2");
  }
}

TEST(MaybeExtractInto, NeedsExactlyOneTopLevelEntry) {
  struct Case {
    std::string archiveName;
    std::string bytes;
    int count;
  };
  const Case cases[] = {
      {"two.zip", zipOf({{.name = "Koravel.exe", .data = "MZ"}, {.name = "README", .data = "hi"}}),
       2},
      {"none.zip", zipOf({}), 0},
      {"dot.zip", zipOf({{.name = "./", .mode = 040755}}), 0},
      {"two.tar.gz", tarGzOf({{.name = "a/x", .data = "1"}, {.name = "b/", .type = '5'}}), 2},
      {"none.tgz", tarGzOf({}), 0},
      {"skipped.tgz", tarGzOf({{.name = "hard", .type = '1', .linkName = "x"}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archiveName);
    Staging staging;
    const fs::path archive = staging.stage(c.archiveName, c.bytes);
    expectRefused(
        staging, archive, c.archiveName,
        fmt::format("updater: archive must contain exactly one top-level entry, got {}", c.count));
  }
}

TEST(MaybeExtractInto, HoldsEntryCountAndUnpackedBytesToTheirLimits) {
  const ExtractLimits limits{.maxEntries = 3, .maxBytes = 10};
  struct Case {
    std::string archiveName;
    std::string bytes;
    std::string refusal;  // empty: unpacks
  };
  const Case cases[] = {
      {"at.zip",
       zipOf({{.name = "d/", .mode = 040755},
              {.name = "d/a", .data = "12345"},
              {.name = "d/b", .data = "67890"}}),
       ""},
      {"entries.zip", zipOf({{.name = "d/a"}, {.name = "d/b"}, {.name = "d/c"}, {.name = "d/e"}}),
       "updater: zip has 4 entries (cap 3)"},
      {"bytes.zip", zipOf({{.name = "d/a", .data = "12345"}, {.name = "d/b", .data = "678901"}}),
       "updater: zip uncompressed size exceeds 10 bytes"},
      {"at.tgz",
       tarGzOf({{.name = "d/", .type = '5'},
                {.name = "d/a", .data = "12345"},
                {.name = "d/b", .data = "67890"}}),
       ""},
      {"entries.tgz", tarGzOf({{.name = "d/a"}, {.name = "d/b"}, {.name = "d/c"}, {.name = "d/e"}}),
       "updater: tar has more than 3 entries"},
      {"bytes.tgz", tarGzOf({{.name = "d/a", .data = "12345"}, {.name = "d/b", .data = "678901"}}),
       "updater: tar uncompressed size exceeds 10 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archiveName);
    Staging staging;
    const fs::path archive = staging.stage(c.archiveName, c.bytes);
    if (c.refusal.empty()) {
      auto staged = maybeExtractInto(archive, limits);
      ASSERT_TRUE(staged) << staged.error().Text();
      EXPECT_EQ(listTree(*staged), (std::vector<std::string>{"a", "b"}));
    } else {
      expectRefused(staging, archive, c.archiveName, c.refusal, limits);
    }
  }
}

}  // namespace
}  // namespace fenro::updater
