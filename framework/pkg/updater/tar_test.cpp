/*
 * Builds small tar archives in memory, compresses them and checks what extractTarGz writes or
 * refuses. One test reads unusual but accepted entries back from disk; the others go through
 * unpackTarGz and look at the outcome and the exact error text. The refusal table hands one good
 * archive to a function per case, which returns the bytes to unpack. The last two tests pin the
 * size and entry limits at their default values.
 */
#include "framework/pkg/updater/tar.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "framework/pkg/updater/archive_testing.hpp"

namespace fenro::updater {
namespace {

namespace fs = std::filesystem;
using testing::buildTar;
using testing::gzip;
using testing::paxRecord;
using testing::readFile;
using testing::ScratchFolder;
using testing::TarMember;
using testing::tarMember;
using testing::Unpacked;
using testing::unpackWith;
using testing::writeFile;

Unpacked unpackTarGz(const std::string& bytes, const ExtractLimits& limits = {}) {
  return unpackWith(extractTarGz, "a.tar.gz", bytes, limits);
}

// Writes a header's checksum again after a test changed the header on purpose.
void rechecksum(std::string& tar, std::size_t header) {
  // The checksum counts its own eight bytes as spaces, so they are blanked before the sum is
  // taken.
  tar.replace(header + 148, 8, "        ");
  unsigned sum = 0;
  // Bytes are summed as unsigned: where char is signed, the 0xFF of the negative size would
  // otherwise count as -1 instead of 255.
  for (std::size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(tar[header + i]);
  // Six octal digits, a NUL and a space fill the field. The largest possible sum, 512 * 255 =
  // 130560, is 377000 in octal, so six digits suffice. Without the length 2 the string would end
  // at the NUL and be empty.
  tar.replace(header + 148, 8, fmt::format("{:06o}", sum) + std::string("\0 ", 2));
}

TEST(ExtractTarGz, ReadsLongNamesAndExtendedHeaders) {
  const std::string longName = std::string(120, 'n') + "/" + std::string(120, 'm') + ".txt";
  // The folder's header, the extended header and its data fill three blocks, so the cut at 1536
  // falls just before "short", the entry those records describe: they must survive the change of
  // gzip member. "short" states size 0 and "cut" a name that is not the wanted one; the records
  // before them have to win.
  const std::string tar = buildTar(
      {{.name = "app/", .type = '5'},
       {.name = "PaxHeader",
        .data = paxRecord("path", "app/" + longName) + paxRecord("mtime", "1.5") +
                paxRecord("size", "4"),
        .type = 'x'},
       {.name = "short", .data = "pax!", .sizeField = 0},
       {.name = "././@LongLink", .data = "app/gnu-" + longName + std::string(1, '\0'), .type = 'L'},
       {.name = "cut", .data = "gnu"},
       {.name = "app/old-style", .data = "v7 type", .type = '\0'},
       {.name = "app/old-folder/", .type = '\0'},
       {.name = "app/contiguous", .data = "skipped", .type = '7'},
       {.name = "global", .data = paxRecord("comment", "ignored"), .type = 'g'}});
  // Two gzip members one after the other are one stream.
  const std::string bytes = gzip(tar.substr(0, 1536)) + gzip(tar.substr(1536));
  ScratchFolder folder;
  writeFile(folder.path() / "a.tgz", bytes);
  auto result = extractTarGz(folder.path() / "a.tgz", folder.path());
  ASSERT_TRUE(result) << result.error().Text();
  // Four bytes show that the extended size 4 beat the header's 0. With 0 the file would be empty
  // and its data block would be taken for the next header.
  EXPECT_EQ(readFile(folder.path() / "app" / longName), "pax!");
  EXPECT_EQ(readFile(folder.path() / "app" / ("gnu-" + longName)), "gnu");
  EXPECT_EQ(readFile(folder.path() / "app" / "old-style"), "v7 type");
  EXPECT_TRUE(fs::is_directory(folder.path() / "app" / "old-folder"));
  // Type '7' is passed over together with its data block; otherwise the global header behind it
  // would not be found.
  EXPECT_FALSE(fs::exists(folder.path() / "app" / "contiguous"));
  EXPECT_FALSE(fs::exists(folder.path() / "global"));
}

TEST(ExtractTarGz, RefusesBrokenAndLyingStreams) {
  struct Case {
    std::string what;
    std::function<std::string(std::string tar)> bytes;  // from the good tar to the file's bytes
    std::string message;                                // ending in ": ": a prefix
  };
  const std::string format = "updater: tar: tar: ";
  // Overwrites bytes of the first header, at 0 for the name, 100 mode, 124 size, 136 mtime and 257
  // magic. The checksum is renewed unless fixSum is false, because a mismatch would be reported in
  // place of the field under test.
  const auto inHeader = [](std::size_t offset, std::string text, bool fixSum = true) {
    return [=](std::string tar) {
      tar.replace(offset, text.size(), text);
      if (fixSum) rechecksum(tar, 0);
      return gzip(tar);
    };
  };
  // Replaces the end marker, the two zero blocks (1024 bytes) that close the good tar, with
  // `tail`.
  const auto withTail = [](std::string tail) {
    return [=](std::string tar) { return gzip(tar.substr(0, tar.size() - 1024) + tail); };
  };
  // Changes the compressed bytes. A gzip member ends with a four-byte CRC and a four-byte length:
  // size - 8 hits the CRC, size - 1 the length, and dropping 10 bytes takes both and two bytes of
  // compressed data.
  const auto gzipped = [](std::function<void(std::string&)> change) {
    return [=](std::string tar) {
      std::string bytes = gzip(tar);
      change(bytes);
      return bytes;
    };
  };
  const std::string pad(512, '\0');
  // In the good tar the file's header is at 0, its data at 512, the folder's header at 1024 and
  // the end marker at 1536. A cut at 1124 leaves 100 bytes of the second header, one at 515 leaves
  // 3 of the 5 bytes of "hello".
  const Case cases[] = {
      {"checksum wrong", inHeader(0, "b", false), format + "header checksum mismatch"},
      {"no magic", inHeader(257, std::string(8, '\0')), format + "unsupported header format"},
      {"size not octal", inHeader(124, "00000000009"), format + "invalid size field"},
      {"size negative", inHeader(124, "\xFF"), format + "invalid size field"},
      {"mode not octal", inHeader(100, "07x4"), format + "invalid mode field"},
      {"mtime not octal", inHeader(136, "-1"), format + "invalid mtime field"},
      {"no end marker", withTail(""), format + "archive ends without its end marker"},
      {"half an end marker", withTail(pad), format + "archive ends without its end marker"},
      {"a header after one zero block", withTail(pad + tarMember({.name = "late"})),
       format + "archive ends without its end marker"},
      {"data after the end", withTail(std::string(1024, '\0') + "junk"),
       format + "data after the end of the archive"},
      {"header cut short", [](std::string tar) { return gzip(tar.substr(0, 1024 + 100)); },
       format + "unexpected end of data"},
      {"file data cut short", [](std::string tar) { return gzip(tar.substr(0, 512 + 3)); },
       "updater: tar copy: tar: unexpected end of data"},
      {"not gzip", [](std::string tar) { return tar; },
       "updater: gzip: gzip: incorrect header check"},
      {"empty file", [](std::string) { return std::string(); },
       "updater: gzip: gzip: unexpected end of compressed data"},
      {"gzip cut short", gzipped([](std::string& b) { b.resize(b.size() - 10); }),
       "updater: tar: gzip: unexpected end of compressed data"},
      {"gzip CRC wrong", gzipped([](std::string& b) { b[b.size() - 8] ^= 1; }),
       "updater: tar: gzip: incorrect data check"},
      {"gzip length wrong", gzipped([](std::string& b) { b[b.size() - 1] ^= 1; }),
       "updater: tar: gzip: incorrect length check"},
      {"junk after the gzip member", gzipped([](std::string& b) { b += "not another member"; }),
       "updater: tar: gzip: "},
      {"pax record malformed",
       [](std::string) {
         // The record claims 12 bytes but has 11, counting the length digits, the space and the
         // newline.
         return gzip(buildTar({{.name = "x", .data = "12 path=ab\n", .type = 'x'}, {.name = "a"}}));
       },
       format + "invalid pax record"},
      {"pax size not a number",
       [](std::string) {
         return gzip(buildTar(
             {{.name = "x", .data = paxRecord("size", "1e9"), .type = 'x'}, {.name = "a"}}));
       },
       format + "invalid pax number"},
      {"pax sparse file",
       [](std::string) {
         return gzip(
             buildTar({{.name = "x", .data = paxRecord("GNU.sparse.map", "0,1"), .type = 'x'},
                       {.name = "a"}}));
       },
       format + "sparse files are not supported"},
      {"pax header too large",
       [](std::string) {
         // No data follows the claimed 2 MiB, so this message, not an unexpected end, shows that
         // the size is refused before reading.
         return gzip(buildTar({{.name = "x", .type = 'x', .sizeField = 2 * 1024 * 1024}}));
       },
       format + "extended header is too large"},
      {"pax header twice",
       [](std::string) {
         return gzip(buildTar({{.name = "x", .data = paxRecord("path", "a"), .type = 'x'},
                               {.name = "x", .data = paxRecord("path", "b"), .type = 'x'},
                               {.name = "c"}}));
       },
       format + "repeated extended header"},
      {"pax header without an entry",
       [](std::string) {
         // The end marker follows directly, so the path has no entry to apply to.
         return gzip(buildTar({{.name = "x", .data = paxRecord("path", "a"), .type = 'x'}}));
       },
       format + "extended header without an entry"},
  };
  const std::string good =
      buildTar({{.name = "app/a.txt", .data = "hello"}, {.name = "app/b/", .type = '5'}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Unpacked unpacked = unpackTarGz(c.bytes(good));
    ASSERT_FALSE(unpacked.result);
    const std::string text = unpacked.result.error().Text();
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(text.starts_with(c.message)) << text;
    } else {
      EXPECT_EQ(text, c.message);
    }
  }
}

// The first two claims are 3 GiB, once in the header and once in an extended record. The third
// stays below the limit by itself, but 4 + 2147483645 = 2147483649 is one byte over it, so sizes
// must be added up across entries.
TEST(ExtractTarGz, RefusesSizesClaimedPastTheLimitBeforeWritingThem) {
  const std::string message = "updater: tar uncompressed size exceeds 2147483648 bytes";
  const std::vector<TarMember> claims[] = {
      {{.name = "bomb", .data = "a few bytes", .sizeField = 3ull << 30}},
      {{.name = "x", .data = paxRecord("size", "3221225472"), .type = 'x'},
       {.name = "bomb", .data = "x"}},
      {{.name = "first", .data = "1234"},
       {.name = "rest", .data = "x", .sizeField = (2ull << 30) - 3}},
  };
  for (const auto& members : claims) {
    SCOPED_TRACE(members.back().name);
    const Unpacked unpacked = unpackTarGz(gzip(buildTar(members)));
    ASSERT_FALSE(unpacked.result);
    EXPECT_EQ(unpacked.result.error().Text(), message);
    for (const std::string& path : unpacked.tree) EXPECT_NE(path, "bomb");
  }
}

TEST(ExtractTarGz, CountsHeadersAgainstFiftyThousandEntries) {
  // Hard links are skipped: nothing is written whatever the count.
  const auto links = [](std::size_t count) {
    return gzip(buildTar(
        std::vector<TarMember>(count, TarMember{.name = "h", .type = '1', .linkName = "t"})));
  };
  EXPECT_TRUE(unpackTarGz(links(50000)).result);
  const Unpacked refused = unpackTarGz(links(50001));
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().Text(), "updater: tar has more than 50000 entries");
  EXPECT_TRUE(refused.tree.empty());
}

}  // namespace
}  // namespace fenro::updater
