/*
 * Unpacks a gzip-compressed tar in one forward pass, holding a fixed buffer of inflated bytes
 * rather than the whole archive. Each turn of the loop in extractTarGz starts on a block boundary,
 * reads one header and uses up that entry's data with its padding, so the next turn finds the next
 * header. Types 'x', 'L' and 'K' only fill the overrides, which the following entry takes and
 * clears. Files and folders are made as they are met, while links wait in a list until the end
 * marker and its padding have been accepted. The first error ends the work, and entries already
 * finished are not removed here.
 */
#include "framework/pkg/updater/tar.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "framework/pkg/updater/archive_file.hpp"
#include "framework/pkg/updater/archive_links.hpp"
#include "framework/pkg/updater/archive_names.hpp"
#include "framework/pkg/updater/archive_output.hpp"
#include "framework/pkg/updater/inflate_reader.hpp"
#include "framework/pkg/updater/safe_join.hpp"
#include "framework/pkg/updater/tar_header.hpp"

namespace fenro::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTarBuffer = 256 * 1024;
// Extended headers and long names hold a few names; anything near this is not one.
constexpr std::uint64_t kMaxTarMeta = 1024 * 1024;
// Writers pad the stream after its end marker to a whole record (10 KiB by default).
constexpr std::uint64_t kMaxTarPadding = 1024 * 1024;

// Rounds up to whole blocks: 0 stays 0, 1 gives 512, 512 stays 512 and 513 gives 1024. The
// addition cannot wrap, because the header and pax parsers both refuse sizes above 2^62.
std::uint64_t padded(std::uint64_t size) {
  return (size + kTarBlock - 1) / kTarBlock * kTarBlock;
}

// The unpacked tar stream, served from one fixed buffer.
class tarStream {
 public:
  explicit tarStream(std::unique_ptr<InflateReader> source)
      : source_(std::move(source)), buffer_(kTarBuffer) {}

  // Up to `most` bytes of the stream as they stand in the buffer; empty at the end.
  Result<std::span<const std::uint8_t>> Next(std::uint64_t most) {
    // Refills only once everything buffered has been handed out. A refill overwrites the buffer,
    // so a span from an earlier call must be used up before the next one.
    if (start_ == filled_) {
      auto got = source_->Read(buffer_);
      if (!got) return std::unexpected(got.error());
      start_ = 0;
      filled_ = *got;
    }
    // The minimum is taken in 64 bits, before the cast, so a huge entry size is not cut short.
    // Asking for 600000 bytes with 262144 buffered gives 262144, and the caller asks again for the
    // rest.
    const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(most, filled_ - start_));
    const std::span<const std::uint8_t> out(buffer_.data() + start_, taken);
    start_ += taken;
    return out;
  }

  // Exactly `out.size()` bytes; the number read when the stream ends first.
  Result<std::size_t> Fill(std::span<std::uint8_t> out) {
    std::size_t got = 0;
    // A block may straddle two refills, so the parts are gathered until `out` is full. Ending
    // early is not an error here: the caller compares the count with what it wanted.
    while (got < out.size()) {
      auto part = Next(out.size() - got);
      if (!part) return std::unexpected(part.error());
      if (part->empty()) break;
      std::copy(part->begin(), part->end(), out.begin() + static_cast<std::ptrdiff_t>(got));
      got += part->size();
    }
    return got;
  }

  // Moves forward by reading and dropping bytes. A count of 0 reads nothing, and a stream that
  // ends first is an error.
  Result<void> Skip(std::uint64_t count) {
    while (count > 0) {
      auto part = Next(count);
      if (!part) return std::unexpected(part.error());
      if (part->empty()) return std::unexpected(tarFormatError("unexpected end of data"));
      count -= part->size();
    }
    return {};
  }

 private:
  std::unique_ptr<InflateReader> source_;
  std::vector<std::uint8_t> buffer_;
  // The bytes from start_ up to filled_ are inflated but not yet handed out; both being 0 makes
  // the first Next read.
  std::size_t start_ = 0;
  std::size_t filled_ = 0;
};

// After the end marker only zero padding may follow, up to the end of the gzip stream.
Result<void> readEndPadding(tarStream& stream) {
  std::uint64_t seen = 0;
  while (true) {
    auto part = stream.Next(kTarBuffer);
    if (!part) return std::unexpected(part.error());
    if (part->empty()) return {};
    seen += part->size();
    // Exactly 1 MiB of zeros still passes and one byte more fails, which bounds the inflating done
    // after the archive has ended.
    if (seen > kMaxTarPadding ||
        !std::all_of(part->begin(), part->end(), [](std::uint8_t b) { return b == 0; })) {
      return std::unexpected(tarFormatError("data after the end of the archive"));
    }
  }
}

// The data of a pax extended header or a GNU long name, padding included.
Result<std::string> readMeta(tarStream& stream, std::uint64_t size) {
  // Tested before the string is allocated, so the size field alone cannot demand more than 1 MiB
  // of memory.
  if (size > kMaxTarMeta) return std::unexpected(tarFormatError("extended header is too large"));
  std::string text(static_cast<std::size_t>(size), '\0');
  auto got = stream.Fill(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  if (!got) return std::unexpected(got.error());
  if (*got != text.size()) return std::unexpected(tarFormatError("unexpected end of data"));
  // Brings the stream back to a block boundary: after 30 bytes of records, 482 bytes of padding
  // are dropped.
  if (auto skipped = stream.Skip(padded(size) - size); !skipped) {
    return std::unexpected(skipped.error());
  }
  return text;
}

// Entries of these kinds have no data, whatever their size field says.
bool isHeaderOnly(char type) {
  // If a hard link gave its target's size here and that many bytes were skipped, the headers of
  // the entries after it would be swallowed.
  return type == '1' || type == '2' || type == '3' || type == '4' || type == '5' || type == '6';
}

// Writes one regular file and uses up its data and padding, so the caller must not skip them
// again. A size of 0 leaves an empty file and reads nothing.
Result<void> writeTarFile(tarStream& stream, const fs::path& path, unsigned bits,
                          std::uint64_t size) {
  auto output = ArchiveOutput::Create(path, fileModeFrom(bits));
  if (!output) return std::unexpected(errs::Wrapf(output.error(), "updater: tar create"));
  std::uint64_t left = size;
  while (left > 0) {
    auto part = stream.Next(left);
    if (!part) return std::unexpected(errs::Wrapf(part.error(), "updater: tar copy"));
    if (part->empty()) {
      return std::unexpected(
          errs::Wrapf(tarFormatError("unexpected end of data"), "updater: tar copy"));
    }
    if (auto written = output->Write(*part); !written) {
      return std::unexpected(errs::Wrapf(written.error(), "updater: tar copy"));
    }
    // Next never gives more than `left`, so this cannot wrap and no padding reaches the file.
    left -= part->size();
  }
  // Closed explicitly so that an error reported only at closing fails the entry.
  if (auto closed = output->Close(); !closed) {
    return std::unexpected(errs::Wrapf(closed.error(), "updater: tar close"));
  }
  if (auto skipped = stream.Skip(padded(size) - size); !skipped) {
    return std::unexpected(errs::Wrapf(skipped.error(), "updater: tar"));
  }
  return {};
}

Error tarRead(Error cause) {
  return errs::Wrapf(std::move(cause), "updater: tar");
}

}  // namespace

Result<void> extractTarGz(const fs::path& archive, const fs::path& destination,
                          const ExtractLimits& limits) {
  auto file = ArchiveFile::Open(archive);
  if (!file) return std::unexpected(errs::Wrapf(file.error(), "updater: tar.gz open"));
  auto source = InflateReader::Open(*file, 0, file->Size(), InflateReader::Format::Gzip);
  if (!source) return std::unexpected(errs::Wrapf(source.error(), "updater: gzip"));
  // A file that is not gzip fails here, before the tar stream is read.
  if (auto header = (*source)->ReadHeader(); !header) {
    return std::unexpected(errs::Wrapf(header.error(), "updater: gzip"));
  }
  // The stream takes over the reader, so the gzip header has to be read before this line.
  tarStream stream(std::move(*source));
  const fs::path root = cleanRoot(destination);
  std::uint64_t entries = 0;
  // Sum of the regular files' sizes. It never passes limits.maxBytes, so the subtraction in the
  // check below cannot wrap: with a limit of 100 and a total of 70, a size of 30 is accepted and
  // 31 refused.
  std::uint64_t total = 0;
  std::vector<pendingLink> links;
  entryNames names;
  tarOverrides overrides;
  std::array<char, 3> metaSeen{};  // 'x', 'L', 'K' met since the last entry
  std::array<std::uint8_t, kTarBlock> block{};
  while (true) {
    auto got = stream.Fill(block);
    if (!got) return std::unexpected(tarRead(got.error()));
    if (*got != block.size()) {
      return std::unexpected(tarRead(tarFormatError(
          *got == 0 ? "archive ends without its end marker" : "unexpected end of data")));
    }
    // The end marker is two zero blocks in a row; a single one is refused, whatever follows it.
    if (isZeroBlock(block)) {
      auto second = stream.Fill(block);
      if (!second) return std::unexpected(tarRead(second.error()));
      if (*second != block.size() || !isZeroBlock(block)) {
        return std::unexpected(tarRead(tarFormatError("archive ends without its end marker")));
      }
      if (metaSeen != std::array<char, 3>{}) {
        return std::unexpected(tarRead(tarFormatError("extended header without an entry")));
      }
      if (auto padding = readEndPadding(stream); !padding) {
        return std::unexpected(tarRead(padding.error()));
      }
      break;
    }
    auto header = parseTarHeader(block);
    if (!header) return std::unexpected(tarRead(header.error()));
    // Index 2 also comes out for ordinary types, so it means something only inside the next
    // branch.
    const std::size_t metaIndex = header->type == 'x' ? 0 : header->type == 'L' ? 1 : 2;
    if (header->type == 'x' || header->type == 'L' || header->type == 'K') {
      // Each kind may come once per entry, but different kinds may be combined; where an 'x' path
      // and an 'L' name both occur, the later one wins.
      if (metaSeen[metaIndex] != 0) {
        return std::unexpected(tarRead(tarFormatError("repeated extended header")));
      }
      metaSeen[metaIndex] = header->type;
      auto meta = readMeta(stream, header->size);
      if (!meta) return std::unexpected(tarRead(meta.error()));
      if (header->type == 'x') {
        if (auto parsed = parsePaxRecords(*meta, overrides); !parsed) {
          return std::unexpected(tarRead(parsed.error()));
        }
      } else {
        // The name is cut at its first NUL; without one, find gives npos and the whole text is
        // kept.
        std::string name = meta->substr(0, meta->find('\0'));
        (header->type == 'L' ? overrides.name : overrides.linkName) = std::move(name);
      }
      // Goes on without counting an entry or clearing the overrides, which belong to the next
      // header.
      continue;
    }
    // Entries of skipped kinds count too. With a limit of 10, the eleventh is refused.
    if (++entries > limits.maxEntries) {
      return std::unexpected(
          errs::Errorf("updater: tar has more than {} entries", limits.maxEntries));
    }
    std::string name = overrides.name.value_or(header->name);
    const std::string linkName = overrides.linkName.value_or(header->linkName);
    const std::uint64_t size = overrides.size.value_or(header->size);
    // Cleared as soon as they are taken, so a long name or size cannot leak into a later entry.
    overrides = {};
    metaSeen = {};
    char type = header->type;
    // A NUL type marks a regular file in the old style, and a trailing slash then marks a folder.
    // The overridden name decides.
    if (type == '\0') type = name.ends_with('/') ? '5' : '0';
    // A name that safeJoin refuses ends the unpacking, even for a kind of entry that would be
    // skipped.
    auto path = safeJoin(root, name);
    if (!path) return std::unexpected(path.error());
    if (type == '0' || type == '2' || type == '5') {
      if (auto taken = names.take(name, type == '5'); !taken) return taken;
    }
    // Keeps the permission bits and drops set-uid, set-gid and sticky: 04755 becomes 0755.
    const unsigned bits = header->mode & 0777;
    if (type == '0') {
      // Checked on the size the header gives, before any of it is written.
      if (size > limits.maxBytes - total) {
        return std::unexpected(
            errs::Errorf("updater: tar uncompressed size exceeds {} bytes", limits.maxBytes));
      }
      total += size;
      // The archive need not list a file's parent folders before it, or at all.
      if (auto made = makeFolders(root, path->parent_path(), 0755); !made) {
        return std::unexpected(errs::Wrapf(made.error(), "updater: tar mkdir"));
      }
      if (auto written = writeTarFile(stream, *path, bits, size); !written) return written;
      // The data and padding are already used up, so the skip at the end of the loop must be
      // passed over.
      continue;
    }
    if (type == '2') {
      // The link is only checked and noted here; made now, it could redirect a later entry written
      // through its path.
      if (auto valid = validateSymlinkPath(linkName, *path, root); !valid) return valid;
      links.push_back({linkName, std::move(*path)});
    } else if (type == '5') {
      if (auto made = makeFolders(root, *path, dirModeFrom(bits)); !made) {
        return std::unexpected(errs::Wrapf(made.error(), "updater: tar mkdir"));
      }
    }
    // Skipped kinds that do carry data must still be read past, or their contents would be parsed
    // as headers.
    if (!isHeaderOnly(type)) {
      if (auto skipped = stream.Skip(padded(size)); !skipped) {
        return std::unexpected(tarRead(skipped.error()));
      }
    }
  }
  // Reached only after a complete archive, so one that is cut short leaves no links behind.
  return writeArchiveLinks(links, root);
}

}  // namespace fenro::updater
