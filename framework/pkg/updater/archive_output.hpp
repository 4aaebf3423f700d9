#pragma once

// The files and folders an archive is unpacked into, made with the entry's permission bits (on
// Windows, which has none, as plain files and folders).

#include <cstdint>
#include <filesystem>
#include <span>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::updater {

// A file being written: created write-only (or truncated) with `mode`, closed by Close, or on
// destruction when a failure abandons it.
class ArchiveOutput {
 public:
  [[nodiscard]] static Result<ArchiveOutput> Create(const std::filesystem::path& path,
                                                    unsigned mode);
  ArchiveOutput(ArchiveOutput&& other) noexcept;
  ArchiveOutput& operator=(ArchiveOutput&&) = delete;
  ArchiveOutput(const ArchiveOutput&) = delete;
  ~ArchiveOutput();

  [[nodiscard]] Result<void> Write(std::span<const std::uint8_t> bytes);
  [[nodiscard]] Result<void> Close();

 private:
  ArchiveOutput(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

// Makes the folder `path` with `mode` unless a folder (not a link to one) is there already.
[[nodiscard]] Result<void> makeFolder(const std::filesystem::path& path, unsigned mode);

// Makes the folders from `root` (which exists) down to `path`: the missing ones on the way with
// 0755, `path` itself with `mode`.
[[nodiscard]] Result<void> makeFolders(const std::filesystem::path& root,
                                       const std::filesystem::path& path, unsigned mode);

// "OP PATH: REASON" for a failed file operation, the reason from `code`.
[[nodiscard]] Error pathError(std::string_view op, const std::filesystem::path& path,
                              const std::error_code& code);

}  // namespace fenro::updater
