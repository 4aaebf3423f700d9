#pragma once

// An archive on disk, read at given offsets; every read is held to the file's own length, so no
// length an archive claims can reach past it.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::updater {

class ArchiveFile {
 public:
  [[nodiscard]] static Result<ArchiveFile> Open(const std::filesystem::path& path);

  [[nodiscard]] std::uint64_t Size() const { return size_; }
  // Exactly `out.size()` bytes from `offset`; fewer is an error.
  [[nodiscard]] Result<void> ReadAt(std::uint64_t offset, std::span<std::uint8_t> out);
  // Up to `out.size()` bytes from `offset`, fewer only at the end of the file.
  [[nodiscard]] Result<std::size_t> ReadSomeAt(std::uint64_t offset, std::span<std::uint8_t> out);

 private:
  ArchiveFile(std::ifstream stream, std::filesystem::path path, std::uint64_t size)
      : stream_(std::move(stream)), path_(std::move(path)), size_(size) {}
  std::ifstream stream_;
  std::filesystem::path path_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

}  // namespace fenro::updater
