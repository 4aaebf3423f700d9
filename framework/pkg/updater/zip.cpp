/*
 * Finds the end record by scanning the file's tail backwards, reads the whole central directory
 * into memory, and only then starts to write. extractZip drives these passes: entry count and
 * declared bytes are held to their limits first, then entries are taken in directory order, each
 * path being joined to the root and its name claimed before its data is read. File and link bytes
 * both flow through zipEntryReader, which compares the local header with the directory and counts
 * and checksums what passes. Links are only collected in the loop and made at the end, so no file
 * is written through a link from the same archive.
 */
#include "framework/pkg/updater/zip.hpp"

#include <zlib.h>

#include <array>
#include <memory>
#include <vector>

#include "framework/pkg/updater/archive_file.hpp"
#include "framework/pkg/updater/archive_links.hpp"
#include "framework/pkg/updater/archive_names.hpp"
#include "framework/pkg/updater/archive_output.hpp"
#include "framework/pkg/updater/inflate_reader.hpp"
#include "framework/pkg/updater/safe_join.hpp"

namespace fenro::updater {
namespace {

namespace fs = std::filesystem;

// Signatures as le32 returns them. On disk the bytes run the other way: 0x06054b50 is stored as 50
// 4b 05 06, the letters PK and then 5 and 6.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kDirectorySignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
// Sizes of the fixed parts only. Names, extra fields and comments follow them and are added from
// the length fields in each record.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kDirectoryRecordSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::size_t kZipCopyBuffer = 256 * 1024;

// Nothing here checks the range, so a caller must know that offset + 1 lies inside the span. The
// bytes 34 12 give 0x1234.
std::uint16_t le16(std::span<const std::uint8_t> at, std::size_t offset) {
  return static_cast<std::uint16_t>(at[offset] | (at[offset + 1] << 8));
}
std::uint32_t le32(std::span<const std::uint8_t> at, std::size_t offset) {
  // Each byte is widened to unsigned before its shift. Left as a uint8_t it would be promoted to
  // int, and a top byte of 0x80 or more shifted by 24 would reach the sign bit.
  return static_cast<std::uint32_t>(at[offset]) |
         (static_cast<std::uint32_t>(at[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(at[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(at[offset + 3]) << 24);
}

Error zipFormat(std::string_view what) {
  return errs::Errorf("zip: {}", what);
}

// The record stores 16-bit and 32-bit values. They are kept in 64 bits so that offset plus size
// cannot wrap.
struct zipDirectoryEnd {
  std::uint64_t entries = 0;
  std::uint64_t directoryOffset = 0;
  std::uint64_t directorySize = 0;
};

struct zipEntry {
  // The raw bytes from the directory. It becomes a path only through safeJoin.
  std::string name;
  // High byte of the record's "version made by" field; it decides how externalAttributes is read.
  std::uint16_t creator = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint32_t externalAttributes = 0;
  std::uint64_t localOffset = 0;
};

enum class zipEntryType { File, Folder, Link };

// The end record is the last thing in the file: its comment must run exactly to the end.
Result<zipDirectoryEnd> readDirectoryEnd(ArchiveFile& file) {
  // Also keeps the scan below from wrapping, since its start subtracts kEndSize from the tail's
  // size.
  if (file.Size() < kEndSize) return std::unexpected(zipFormat("not a valid zip file"));
  // The comment length is a 16-bit field, so the end record starts at most 22 + 65535 = 65557
  // bytes before the end of the file.
  const std::uint64_t tailSize = std::min<std::uint64_t>(file.Size(), kEndSize + 0xFFFF);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tailSize));
  if (auto read = file.ReadAt(file.Size() - tailSize, tail); !read) {
    return std::unexpected(read.error());
  }
  // The condition tests the old value and the body sees the one below it, so offset 0 is still
  // visited. A 22-byte file starts with at = 1 and makes one pass with at = 0.
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    // The signature's bytes can also turn up inside a comment or entry data, so a hit whose
    // comment length misses the end of the file is passed over, not refused.
    if (le32(tail, at) != kEndSignature || at + kEndSize + le16(tail, at + 20) != tail.size()) {
      continue;
    }
    const std::uint64_t endOffset = file.Size() - tailSize + at;
    const std::span<const std::uint8_t> end(tail.data() + at, kEndSize);
    // Offsets 4 and 6 hold disk numbers; 8 and 10 hold the entry counts of this disk and of the
    // whole archive, which are equal when there is only one disk.
    if (le16(end, 4) != 0 || le16(end, 6) != 0 || le16(end, 8) != le16(end, 10)) {
      return std::unexpected(zipFormat("multi-disk archives are not supported"));
    }
    // The zip64 locator is 20 bytes long and sits directly before the end record. It gives a zip64
    // archive away even when no field holds the all-ones placeholder. Testing at >= 20 first keeps
    // the subtraction from wrapping.
    const bool locatorBefore = at >= 20 && le32(tail, at - 20) == kZip64LocatorSignature;
    if (le16(end, 10) == 0xFFFF || le32(end, 12) == 0xFFFFFFFF || le32(end, 16) == 0xFFFFFFFF ||
        locatorBefore) {
      return std::unexpected(zipFormat("zip64 archives are not supported"));
    }
    // The record has the size at 12 and the offset at 16, while the struct takes the offset first.
    zipDirectoryEnd found{le16(end, 10), le32(end, 16), le32(end, 12)};
    // Offsets count from the start of the file, so this also refuses an archive with bytes put in
    // front of it and its offsets left alone: 100 such bytes make endOffset 100 larger than the
    // sum.
    if (found.directoryOffset + found.directorySize != endOffset) {
      return std::unexpected(zipFormat("central directory does not end where its end record says"));
    }
    return found;
  }
  return std::unexpected(zipFormat("not a valid zip file"));
}

// Judges a record by directory values alone, so a refusal here comes before anything is written.
Result<void> checkEntry(const zipEntry& entry, const zipDirectoryEnd& end) {
  if ((entry.flags & kFlagEncrypted) != 0) {
    return std::unexpected(zipFormat("encrypted entries are not supported"));
  }
  if (entry.method != kStored && entry.method != kDeflated) {
    return std::unexpected(
        errs::Errorf("zip: unsupported compression method {} of {}", entry.method, entry.name));
  }
  // readStored counts down compressedSize while Read compares the total with size, so for stored
  // data the two must be one number.
  if (entry.method == kStored && entry.compressedSize != entry.size) {
    return std::unexpected(zipFormat("stored entry sizes disagree"));
  }
  // Only a lower bound, because the lengths of the local name and extra field are not known yet.
  // Open repeats the test with them included.
  if (entry.localOffset + kLocalHeaderSize + entry.compressedSize > end.directoryOffset) {
    return std::unexpected(zipFormat("entry lies past the central directory"));
  }
  return {};
}

// The directory's records, walked within the stretch the end record gives.
Result<std::vector<zipEntry>> readDirectory(ArchiveFile& file, const zipDirectoryEnd& end) {
  std::vector<zipEntry> entries;
  std::uint64_t at = end.directoryOffset;
  const std::uint64_t stop = end.directoryOffset + end.directorySize;
  std::array<std::uint8_t, kDirectoryRecordSize> record{};
  for (std::uint64_t index = 0; index < end.entries; ++index) {
    // `at` never passes `stop`, because a record is stepped over only after its fixed and variable
    // parts were both found to fit. That keeps these unsigned subtractions from wrapping.
    if (stop - at < record.size()) return std::unexpected(zipFormat("central directory is short"));
    if (auto read = file.ReadAt(at, record); !read) return std::unexpected(read.error());
    if (le32(record, 0) != kDirectorySignature) {
      return std::unexpected(zipFormat("bad central directory record"));
    }
    const std::uint64_t nameLength = le16(record, 28);
    // Name, extra field and comment, in that order. Only the name is read; the other two are
    // stepped over.
    const std::uint64_t variable = nameLength + le16(record, 30) + le16(record, 32);
    if (stop - at - record.size() < variable) {
      return std::unexpected(zipFormat("central directory is short"));
    }
    if (le16(record, 34) != 0)
      return std::unexpected(zipFormat("multi-disk archives are not supported"));
    // All ones in one of these fields means that the real value stands in a zip64 extra field.
    if (le32(record, 20) == 0xFFFFFFFF || le32(record, 24) == 0xFFFFFFFF ||
        le32(record, 42) == 0xFFFFFFFF) {
      return std::unexpected(zipFormat("zip64 archives are not supported"));
    }
    zipEntry entry;
    entry.creator = static_cast<std::uint16_t>(le16(record, 4) >> 8);
    entry.flags = le16(record, 8);
    entry.method = le16(record, 10);
    entry.crc = le32(record, 16);
    entry.compressedSize = le32(record, 20);
    entry.size = le32(record, 24);
    entry.externalAttributes = le32(record, 38);
    entry.localOffset = le32(record, 42);
    entry.name.resize(static_cast<std::size_t>(nameLength));
    if (auto read = file.ReadAt(
            at + record.size(),
            std::span(reinterpret_cast<std::uint8_t*>(entry.name.data()), entry.name.size()));
        !read) {
      return std::unexpected(read.error());
    }
    if (auto valid = checkEntry(entry, end); !valid) return std::unexpected(valid.error());
    entries.push_back(std::move(entry));
    at += record.size() + variable;
  }
  // A count that is too low ends the loop early and leaves records between `at` and `stop`.
  if (at != stop) {
    return std::unexpected(zipFormat("central directory holds more than its end record declares"));
  }
  return entries;
}

// FAT, NTFS and VFAT keep DOS attribute bits in the low byte of externalAttributes; Unix and
// Darwin keep a file mode in its upper 16 bits.
constexpr std::uint16_t kCreatorFAT = 0;
constexpr std::uint16_t kCreatorUnix = 3;
constexpr std::uint16_t kCreatorNTFS = 11;
constexpr std::uint16_t kCreatorVFAT = 14;
constexpr std::uint16_t kCreatorDarwin = 19;

// For example, 0x81A40000 from a Unix writer gives 0100644. Other creators give 0, which matches
// neither the link nor the folder bits in typeOf and leaves no permission bits.
unsigned unixMode(const zipEntry& entry) {
  return entry.creator == kCreatorUnix || entry.creator == kCreatorDarwin
             ? entry.externalAttributes >> 16
             : 0;
}

// The link test comes first, so a link whose name ends in a slash is still a link. What matches no
// test, such as a mode naming a device, is treated as a file.
zipEntryType typeOf(const zipEntry& entry) {
  const unsigned mode = unixMode(entry);
  if ((mode & 0170000) == 0120000) return zipEntryType::Link;
  if ((mode & 0170000) == 0040000 || entry.name.ends_with('/')) return zipEntryType::Folder;
  // 0x10 is the DOS directory attribute; it counts only for creators that write DOS attributes.
  const bool dosFolder = (entry.creator == kCreatorFAT || entry.creator == kCreatorNTFS ||
                          entry.creator == kCreatorVFAT) &&
                         (entry.externalAttributes & 0x10) != 0;
  return dosFolder ? zipEntryType::Folder : zipEntryType::File;
}

// An entry's bytes, checked against the directory: never more than its declared size, and at the
// end exactly that size with the declared CRC-32.
class zipEntryReader {
 public:
  // Reads the entry's local header; its name, method and (without a data descriptor) its sizes and
  // CRC must be the directory's.
  static Result<zipEntryReader> Open(ArchiveFile& file, const zipEntry& entry,
                                     const zipDirectoryEnd& end) {
    std::array<std::uint8_t, kLocalHeaderSize> header{};
    if (auto read = file.ReadAt(entry.localOffset, header); !read) {
      return std::unexpected(read.error());
    }
    if (le32(header, 0) != kLocalSignature) return std::unexpected(zipFormat("bad local header"));
    const std::uint16_t flags = le16(header, 6);
    const bool described = (flags & kFlagDataDescriptor) != 0;
    // With a data descriptor the sizes and CRC follow the data, so the local fields are not
    // compared. The directory's values are used either way.
    if (le16(header, 8) != entry.method || (flags & kFlagEncrypted) != 0 ||
        (!described && (le32(header, 14) != entry.crc || le32(header, 18) != entry.compressedSize ||
                        le32(header, 22) != entry.size))) {
      return std::unexpected(zipFormat("local header disagrees with the central directory"));
    }
    const std::uint64_t nameLength = le16(header, 26);
    // The local extra field may differ in length from the directory's, so only this header tells
    // where the data starts. With localOffset 0, a 9-byte name and no extra field, it starts at
    // 39.
    const std::uint64_t dataStart =
        entry.localOffset + kLocalHeaderSize + nameLength + le16(header, 28);
    if (dataStart + entry.compressedSize > end.directoryOffset) {
      return std::unexpected(zipFormat("entry data runs past the central directory"));
    }
    std::string localName(static_cast<std::size_t>(nameLength), '\0');
    if (auto read = file.ReadAt(
            entry.localOffset + kLocalHeaderSize,
            std::span(reinterpret_cast<std::uint8_t*>(localName.data()), localName.size()));
        !read) {
      return std::unexpected(read.error());
    }
    if (localName != entry.name) {
      return std::unexpected(zipFormat("local header disagrees with the central directory"));
    }
    // Stays null for a stored entry, and that is how Read chooses between the two sources.
    std::unique_ptr<InflateReader> inflater;
    if (entry.method == kDeflated) {
      auto opened = InflateReader::Open(file, dataStart, entry.compressedSize,
                                        InflateReader::Format::RawDeflate);
      if (!opened) return std::unexpected(opened.error());
      inflater = std::move(*opened);
    }
    return zipEntryReader(file, entry, dataStart, std::move(inflater));
  }

  // Up to `out.size()` bytes; 0 at the end, once the size and the CRC-32 are checked.
  Result<std::size_t> Read(std::span<std::uint8_t> out) {
    // A count of zero is taken as the end of the data, so `out` must not be empty.
    Result<std::size_t> got = inflater_ ? inflater_->Read(out) : readStored(out);
    if (!got) return got;
    if (*got == 0) {
      if (read_ != entry_.size)
        return std::unexpected(zipFormat("entry data is shorter than declared"));
      if (crc_ != entry_.crc) return std::unexpected(zipFormat("checksum error"));
      return got;
    }
    read_ += *got;
    // Tested before the chunk is handed back, so the chunk that crosses the declared size never
    // reaches the output. With 1000 bytes declared and a first chunk of 262144, nothing is
    // written.
    if (read_ > entry_.size)
      return std::unexpected(zipFormat("entry data is longer than declared"));
    // zlib's running CRC-32 starts from 0, as crc_ does, and takes the previous value with each
    // further chunk.
    crc_ = crc32_z(crc_, out.data(), *got);
    return got;
  }

 private:
  zipEntryReader(ArchiveFile& file, const zipEntry& entry, std::uint64_t dataStart,
                 std::unique_ptr<InflateReader> inflater)
      : file_(file), entry_(entry), dataStart_(dataStart), inflater_(std::move(inflater)) {}

  Result<std::size_t> readStored(std::span<std::uint8_t> out) {
    // Cannot wrap: read_ grows only by counts returned here, each at most what was left.
    const std::uint64_t left = entry_.compressedSize - read_;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left));
    return file_.ReadSomeAt(dataStart_ + read_, out.first(wanted));
  }

  // Both are references, so the archive and the entry must outlive the reader.
  ArchiveFile& file_;
  const zipEntry& entry_;
  std::uint64_t dataStart_;
  std::unique_ptr<InflateReader> inflater_;
  // Uncompressed bytes returned so far; for a stored entry it is also the position within the
  // data.
  std::uint64_t read_ = 0;
  std::uint32_t crc_ = 0;
};

// The reader is opened before the output, so a local header that disagrees creates no file. The
// verdict on total size and CRC comes with the last Read, after the bytes have gone to the output.
Result<void> writeArchiveFile(ArchiveFile& file, const zipEntry& entry, const zipDirectoryEnd& end,
                              const fs::path& path, unsigned mode, std::span<std::uint8_t> buffer) {
  auto reader = zipEntryReader::Open(file, entry, end);
  if (!reader) return std::unexpected(errs::Wrapf(reader.error(), "updater: zip read"));
  auto output = ArchiveOutput::Create(path, fileModeFrom(mode));
  if (!output) return std::unexpected(errs::Wrapf(output.error(), "updater: zip create"));
  while (true) {
    auto got = reader->Read(buffer);
    if (!got) return std::unexpected(errs::Wrapf(got.error(), "updater: zip copy"));
    if (*got == 0) break;
    if (auto written = output->Write(buffer.first(*got)); !written) {
      return std::unexpected(errs::Wrapf(written.error(), "updater: zip copy"));
    }
  }
  if (auto closed = output->Close(); !closed) {
    return std::unexpected(errs::Wrapf(closed.error(), "updater: zip close"));
  }
  return {};
}

// The first bytes of a link entry are its text; a longer entry is not read further.
Result<std::string> readLinkText(ArchiveFile& file, const zipEntry& entry,
                                 const zipDirectoryEnd& end) {
  auto reader = zipEntryReader::Open(file, entry, end);
  if (!reader) return std::unexpected(errs::Wrapf(reader.error(), "updater: zip symlink read"));
  std::string text;
  std::array<std::uint8_t, kMaxZipLinkText> buffer{};
  while (text.size() < kMaxZipLinkText) {
    // The span shrinks as the text grows, so short reads add up and the text never exceeds
    // kMaxZipLinkText.
    auto got = reader->Read(std::span(buffer).first(kMaxZipLinkText - text.size()));
    if (!got) return std::unexpected(errs::Wrapf(got.error(), "updater: zip symlink body"));
    if (*got == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
  return text;
}

}  // namespace

Result<void> extractZip(const fs::path& archive, const fs::path& destination,
                        const ExtractLimits& limits) {
  auto file = ArchiveFile::Open(archive);
  if (!file) return std::unexpected(errs::Wrapf(file.error(), "updater: zip open"));
  auto end = readDirectoryEnd(*file);
  if (!end) return std::unexpected(errs::Wrapf(end.error(), "updater: zip open"));
  // Checked before the directory is read, so an excessive count costs no record reads. A count
  // equal to the cap passes.
  if (end->entries > limits.maxEntries) {
    return std::unexpected(
        errs::Errorf("updater: zip has {} entries (cap {})", end->entries, limits.maxEntries));
  }
  auto entries = readDirectory(*file, *end);
  if (!entries) return std::unexpected(errs::Wrapf(entries.error(), "updater: zip open"));
  // Each entry is held to its declared size, so the declared sizes bound what is written: a bomb
  // is refused before its first byte.
  std::uint64_t declared = 0;
  for (const zipEntry& entry : *entries) {
    // Folders write no data, and readLinkText caps links itself. The sum cannot wrap: at most
    // 65534 entries of less than 4 GiB each stay far below 64 bits.
    if (typeOf(entry) == zipEntryType::File) declared += entry.size;
  }
  if (declared > limits.maxBytes) {
    return std::unexpected(
        errs::Errorf("updater: zip uncompressed size exceeds {} bytes", limits.maxBytes));
  }
  const fs::path root = cleanRoot(destination);
  // One buffer serves every file in turn.
  std::vector<std::uint8_t> buffer(kZipCopyBuffer);
  std::vector<pendingLink> links;
  entryNames names;
  for (const zipEntry& entry : *entries) {
    auto path = safeJoin(root, entry.name);
    if (!path) return std::unexpected(path.error());
    // Folders are marked as such because a folder may be listed repeatedly, while two files may
    // not share a name.
    if (auto taken = names.take(entry.name, typeOf(entry) == zipEntryType::Folder); !taken) {
      return taken;
    }
    // Drops the set-user-ID, set-group-ID and sticky bits: 04755 becomes 0755.
    const unsigned bits = unixMode(entry) & 0777;
    switch (typeOf(entry)) {
      case zipEntryType::Link: {
        auto text = readLinkText(*file, entry, *end);
        if (!text) return std::unexpected(text.error());
        // The text is checked against the link's own path and the root before the link is queued.
        if (auto valid = validateSymlinkPath(*text, *path, root); !valid) return valid;
        links.push_back({std::move(*text), std::move(*path)});
        break;
      }
      case zipEntryType::Folder:
        if (auto made = makeFolders(root, *path, dirModeFrom(bits)); !made) {
          return std::unexpected(errs::Wrapf(made.error(), "updater: zip mkdir"));
        }
        break;
      case zipEntryType::File:
        // An archive need not list a file's parent folders, so they are made here, with 0755 as
        // there is no entry to take a mode from.
        if (auto made = makeFolders(root, path->parent_path(), 0755); !made) {
          return std::unexpected(errs::Wrapf(made.error(), "updater: zip mkdir"));
        }
        if (auto written = writeArchiveFile(*file, entry, *end, *path, bits, buffer); !written) {
          return written;
        }
        break;
    }
  }
  return writeArchiveLinks(links, root);
}

}  // namespace fenro::updater
