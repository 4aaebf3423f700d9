/*
 * Builds archives in memory with buildZip, patches header fields at the offsets it reports, and
 * checks either the files that extractZip writes or the error it returns. Nearly all refusals are
 * compared by their full message, which pins down which check fires first and not just that one
 * does. The refusal tests also look at what was written, since problems found in the directory
 * must leave nothing behind.
 */
#include "framework/pkg/updater/zip.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "framework/pkg/updater/archive_testing.hpp"

namespace fenro::updater {
namespace {

namespace fs = std::filesystem;
using testing::buildZip;
using testing::BuiltZip;
using testing::putLE16;
using testing::putLE32;
using testing::readFile;
using testing::ScratchFolder;
using testing::Unpacked;
using testing::unpackWith;
using testing::writeFile;
using testing::ZipMember;

Unpacked unpackZip(const std::string& bytes, const ExtractLimits& limits = {}) {
  return unpackWith(extractZip, "a.zip", bytes, limits);
}

// One deflated and one stored member, so both sources of zipEntryReader are used. The cases below
// rely on this order and on the lengths: entry 0 holds 23 bytes and entry 1 holds 12, each under a
// 9-byte name.
const std::vector<ZipMember> kGood = {
    {.name = "app/a.txt", .data = "hello hello hello hello"},
    {.name = "app/b.bin", .data = "stored bytes", .deflate = false},
};

TEST(ExtractZip, ReadsEntriesOfEveryWriterKind) {
  // Flag 0x0008 announces a data descriptor, which makes the reader skip its comparison of the
  // local sizes and CRC.
  ZipMember described{.name = "app/described.txt", .data = "sizes after the data", .flags = 0x0008};
  BuiltZip zip = buildZip({kGood[0], kGood[1], described, {.name = "app/dos/", .creator = 0}});
  // With a data descriptor the local header may leave its sizes and CRC at zero.
  for (const std::size_t field : {14u, 18u, 22u})
    putLE32(zip.bytes, zip.localOffsets[2] + field, 0);
  ScratchFolder folder;
  writeFile(folder.path() / "a.zip", zip.bytes);
  ASSERT_TRUE(extractZip(folder.path() / "a.zip", folder.path()));
  EXPECT_EQ(readFile(folder.path() / "app" / "a.txt"), "hello hello hello hello");
  EXPECT_EQ(readFile(folder.path() / "app" / "b.bin"), "stored bytes");
  EXPECT_EQ(readFile(folder.path() / "app" / "described.txt"), "sizes after the data");
  // With creator 0 no Unix mode is read, so the slash at the end of the name is enough to make
  // this a folder.
  EXPECT_TRUE(fs::is_directory(folder.path() / "app" / "dos"));
}

TEST(ExtractZip, RefusesBrokenAndLyingHeaders) {
  struct Case {
    std::string what;
    std::function<void(BuiltZip&)> change;
    std::string message;  // a message ending in ": " is matched as a prefix
  };
  // Writes the same value into the local header and the directory record. The two then still
  // agree, and the check under test is reached instead of the one for disagreement. The field
  // pairs are 14 and 16 for the CRC, 18 and 20 for the compressed size, 22 and 24 for the size.
  const auto both32 = [](BuiltZip& zip, std::size_t entry, std::size_t localField,
                         std::size_t recordField, std::uint32_t value) {
    putLE32(zip.bytes, zip.localOffsets[entry] + localField, value);
    putLE32(zip.bytes, zip.recordOffsets[entry] + recordField, value);
  };
  // The prefixes tell the stage of a refusal: "open" before anything is written, "read" at an
  // entry's local header, "copy" while its data flows.
  const std::string open = "updater: zip open: zip: ";
  const std::string read = "updater: zip read: zip: ";
  const std::string copy = "updater: zip copy: ";
  const Case cases[] = {
      {"cut short", [](BuiltZip& z) { z.bytes.resize(z.bytes.size() - 5); },
       open + "not a valid zip file"},
      {"cut in half", [](BuiltZip& z) { z.bytes.resize(z.bytes.size() / 2); },
       open + "not a valid zip file"},
      {"not a zip", [](BuiltZip& z) { z.bytes = std::string(100, 'A'); },
       open + "not a valid zip file"},
      {"comment runs past the end", [](BuiltZip& z) { putLE16(z.bytes, z.endOffset + 20, 3); },
       open + "not a valid zip file"},
      {"more entries claimed",
       [](BuiltZip& z) {
         // Both counts change together, or the multi-disk check would fire first. After the two
         // real records nothing is left of the directory, and 0 is less than the 46 bytes a third
         // would need.
         putLE16(z.bytes, z.endOffset + 8, 3);
         putLE16(z.bytes, z.endOffset + 10, 3);
       },
       open + "central directory is short"},
      {"fewer entries claimed",
       [](BuiltZip& z) {
         // The walk stops after the first record, short of the directory's end.
         putLE16(z.bytes, z.endOffset + 8, 1);
         putLE16(z.bytes, z.endOffset + 10, 1);
       },
       open + "central directory holds more than its end record declares"},
      {"directory offset moved",
       [](BuiltZip& z) {
         // The offset plus the size now comes to one more than the end record's own position.
         putLE32(z.bytes, z.endOffset + 16, static_cast<std::uint32_t>(z.directoryOffset + 1));
       },
       open + "central directory does not end where its end record says"},
      {"directory size grown", [](BuiltZip& z) { putLE32(z.bytes, z.endOffset + 12, 0x7FFFFFFF); },
       open + "central directory does not end where its end record says"},
      {"second disk", [](BuiltZip& z) { putLE16(z.bytes, z.endOffset + 4, 1); },
       open + "multi-disk archives are not supported"},
      {"zip64 count",
       [](BuiltZip& z) {
         // 0xFFFF is the placeholder that sends a zip64 reader to the larger record, so it is
         // refused as a format and not as a count.
         putLE16(z.bytes, z.endOffset + 8, 0xFFFF);
         putLE16(z.bytes, z.endOffset + 10, 0xFFFF);
       },
       open + "zip64 archives are not supported"},
      {"zip64 size", [&](BuiltZip& z) { both32(z, 0, 22, 24, 0xFFFFFFFF); },
       open + "zip64 archives are not supported"},
      {"bad record signature",
       [](BuiltZip& z) { putLE32(z.bytes, z.recordOffsets[1], 0x12345678); },
       open + "bad central directory record"},
      {"local header past the directory",
       [](BuiltZip& z) {
         // An entry starting where the directory starts has no room even for its 30-byte local
         // header.
         putLE32(z.bytes, z.recordOffsets[1] + 42, static_cast<std::uint32_t>(z.directoryOffset));
       },
       open + "entry lies past the central directory"},
      {"data claimed past the directory", [&](BuiltZip& z) { both32(z, 0, 18, 20, 0x00FFFFFF); },
       open + "entry lies past the central directory"},
      {"unknown method",
       [](BuiltZip& z) {
         putLE16(z.bytes, z.localOffsets[0] + 8, 12);
         putLE16(z.bytes, z.recordOffsets[0] + 10, 12);
       },
       open + "unsupported compression method 12 of app/a.txt"},
      {"encrypted", [](BuiltZip& z) { putLE16(z.bytes, z.recordOffsets[0] + 8, 1); },
       open + "encrypted entries are not supported"},
      {"stored sizes differ", [](BuiltZip& z) { putLE32(z.bytes, z.recordOffsets[1] + 24, 3); },
       open + "stored entry sizes disagree"},
      {"local signature wrong", [](BuiltZip& z) { putLE32(z.bytes, z.localOffsets[1], 0); },
       read + "bad local header"},
      {"local name differs", [](BuiltZip& z) { z.bytes[z.localOffsets[0] + 30] = 'b'; },
       read + "local header disagrees with the central directory"},
      {"local CRC differs", [](BuiltZip& z) { putLE32(z.bytes, z.localOffsets[0] + 14, 7); },
       read + "local header disagrees with the central directory"},
      {"CRC wrong in both", [&](BuiltZip& z) { both32(z, 0, 14, 16, 7); },
       copy + "zip: checksum error"},
      {"size claimed smaller", [&](BuiltZip& z) { both32(z, 0, 22, 24, 5); },
       copy + "zip: entry data is longer than declared"},
      {"size claimed larger", [&](BuiltZip& z) { both32(z, 0, 22, 24, 500); },
       copy + "zip: entry data is shorter than declared"},
      {"stored data claimed past the directory",
       [&](BuiltZip& z) {
         // One byte more than the 12 stored. checkEntry lets it pass, as it does not count the
         // name: 30 + 13 = 43 is within the 51 bytes the entry takes. Open adds the 9-byte name
         // and gets 52, one byte into the directory.
         both32(z, 1, 18, 20, 13);
         both32(z, 1, 22, 24, 13);
       },
       read + "entry data runs past the central directory"},
      {"deflate cut short", [&](BuiltZip& z) { both32(z, 0, 18, 20, 4); },
       copy + "flate: unexpected end of compressed data"},
      {"deflate corrupted",
       [](BuiltZip& z) {
         // 39 is the 30-byte local header plus the 9-byte name, so this overwrites the start of
         // the compressed data. The low bits of 0xFF select block type 3, which deflate reserves.
         // Only the prefix of the message is compared.
         for (std::size_t i = 0; i < 4; ++i) z.bytes[z.localOffsets[0] + 39 + i] = '\xFF';
       },
       copy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh archive for each case, so that changes do not add up.
    BuiltZip zip = buildZip(kGood);
    c.change(zip);
    const Unpacked unpacked = unpackZip(zip.bytes);
    ASSERT_FALSE(unpacked.result);
    const std::string text = unpacked.result.error().Text();
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(text.starts_with(c.message)) << text;
    } else {
      EXPECT_EQ(text, c.message);
    }
    // Only refusals at the open stage promise an empty folder; a later one may come after other
    // entries were written.
    if (c.message.starts_with(open)) {
      EXPECT_TRUE(unpacked.tree.empty()) << "written before refused";
    }
  }
}

TEST(ExtractZip, RefusesBombsWithoutWritingThem) {
  // Deflate shrinks by about 1032 to 1 at best, so 16 MiB of zeros comes to little more than 16
  // KiB, well inside the 64 KiB asserted below.
  const std::string zeros(16 * 1024 * 1024, '\0');
  struct Case {
    std::string what;
    std::vector<ZipMember> members;
    std::string message;
  };
  // The first two cases fail on declared sizes alone. In the second, each 1.2 GB is under the
  // limit and only the sum of 2400000000 exceeds 2147483648. The third declares little enough to
  // pass and must be stopped while it inflates.
  const Case cases[] = {
      {"one entry claims 3 GB",
       {{.name = "big", .data = "x", .declaredSize = 3000000000u}},
       "updater: zip uncompressed size exceeds 2147483648 bytes"},
      {"two entries claim 1.2 GB each",
       {{.name = "a", .data = "x", .declaredSize = 1200000000u},
        {.name = "b", .data = "x", .declaredSize = 1200000000u}},
       "updater: zip uncompressed size exceeds 2147483648 bytes"},
      {"16 MiB of zeros claimed as 1000 bytes",
       {{.name = "bomb", .data = zeros, .declaredSize = 1000u}},
       "updater: zip copy: zip: entry data is longer than declared"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BuiltZip zip = buildZip(c.members);
    ASSERT_LT(zip.bytes.size(), 64u * 1024);
    ScratchFolder folder;
    writeFile(folder.path() / "a.zip", zip.bytes);
    fs::create_directory(folder.path() / "out");
    auto result = extractZip(folder.path() / "a.zip", folder.path() / "out");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(), c.message);
    std::uintmax_t written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path() / "out")) {
      if (entry.is_regular_file()) written += entry.file_size();
    }
    // 1000 is the declared size of the only case that gets as far as writing, so no more than that
    // may be on disk.
    EXPECT_LE(written, 1000u);
  }
}

TEST(ExtractZip, CountsTheDirectoryAgainstFiftyThousandEntries) {
  // The same folder over and over (a name that two files may not share): the count is what is
  // tested, not the writing.
  const auto many = [](std::size_t count) {
    return std::vector<ZipMember>(count, ZipMember{.name = "f/", .deflate = false, .mode = 040755});
  };
  // The cap itself is allowed and one more is refused. Both counts are below 0xFFFF, so the zip64
  // check does not step in.
  EXPECT_TRUE(unpackZip(buildZip(many(50000)).bytes).result);
  const Unpacked refused = unpackZip(buildZip(many(50001)).bytes);
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().Text(), "updater: zip has 50001 entries (cap 50000)");
  EXPECT_TRUE(refused.tree.empty());
}

}  // namespace
}  // namespace fenro::updater
