/*
 * Reads an archive at offsets through one stream, holding each request to the size measured when
 * it was opened. ReadAt builds on ReadSomeAt and turns a short read into an error. Both move the
 * stream and its remembered position, so one object must not be read from two threads at once.
 */
#include "framework/pkg/updater/archive_file.hpp"

#include "framework/pkg/updater/archive_output.hpp"
#include "framework/pkg/updater/safe_join.hpp"

namespace fenro::updater {

Result<ArchiveFile> ArchiveFile::Open(const std::filesystem::path& path) {
  std::error_code failure;
  const std::uintmax_t size = std::filesystem::file_size(path, failure);
  if (failure) return std::unexpected(pathError("open", path, failure));
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return std::unexpected(errs::Errorf("open {}: cannot be read", pathText(path)));
  return ArchiveFile(std::move(stream), path, size);
}

Result<void> ArchiveFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  auto got = ReadSomeAt(offset, out);
  if (!got) return std::unexpected(got.error());
  if (*got != out.size()) return std::unexpected(Error("unexpected end of file"));
  return {};
}

Result<std::size_t> ArchiveFile::ReadSomeAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  // Reading at or past the end gives 0 bytes and no error. It also keeps the subtraction below
  // from wrapping: with a size of 100 and an offset of 90, at most 10 bytes are wanted.
  if (offset >= size_) return std::size_t{0};
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
  // Sequential reads (a directory walked record by record) keep the stream's buffer.
  stream_.clear();
  if (offset != position_) {
    stream_.seekg(static_cast<std::streamoff>(offset));
  }
  stream_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(wanted));
  const auto got = static_cast<std::size_t>(stream_.gcount());
  // Follows what was really read, even after a failure, so the next call can tell whether it has
  // to seek.
  position_ = offset + got;
  if (got != wanted) {
    return std::unexpected(
        errs::Errorf("read {}: failed at offset {}", pathText(path_), offset + got));
  }
  return got;
}

}  // namespace fenro::updater
