#pragma once

// The staged artifact's file: created or truncated for writing (mode 0666 where the system has
// modes), flushed to the disk before it is closed. POSIX calls on the host, the C runtime's on
// Windows.

#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::updater {

class artifactFile {
 public:
  [[nodiscard]] static Result<artifactFile> create(const std::filesystem::path& path);
  artifactFile(artifactFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  artifactFile& operator=(artifactFile&&) = delete;
  // Closes a file that close() was not called for, without reporting.
  ~artifactFile();

  // All of `bytes`, however many calls the system needs for them, or an error.
  [[nodiscard]] Result<std::size_t> write(std::span<const std::uint8_t> bytes);
  // Waits until what was written is on the disk.
  [[nodiscard]] Result<> sync();
  [[nodiscard]] Result<> close();

 private:
  explicit artifactFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace fenro::updater
