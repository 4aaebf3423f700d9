#pragma once

// zlib's inflate over a stretch of an archive file, read through one fixed input buffer: a raw
// deflate stream (a zip entry) or a series of gzip members, whose CRC-32 and length trailers zlib
// checks.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/updater/archive_file.hpp"

namespace fenro::updater {

class InflateReader {
 public:
  enum class Format { RawDeflate, Gzip };

  // Reads the `length` bytes of `file` from `offset`; the file must outlive the reader.
  [[nodiscard]] static Result<std::unique_ptr<InflateReader>> Open(ArchiveFile& file,
                                                                   std::uint64_t offset,
                                                                   std::uint64_t length,
                                                                   Format format);
  InflateReader(const InflateReader&) = delete;
  InflateReader& operator=(const InflateReader&) = delete;
  ~InflateReader();

  // Reads the stream's header alone (gzip's, with its own checks) without unpacking anything.
  [[nodiscard]] Result<void> ReadHeader();

  // Up to `out.size()` unpacked bytes; 0 once the stream has ended whole. Compressed data that
  // ends before its stream does, or fails its checks, is an error.
  [[nodiscard]] Result<std::size_t> Read(std::span<std::uint8_t> out);

 private:
  struct State;
  InflateReader(ArchiveFile& file, std::uint64_t offset, std::uint64_t length, Format format,
                std::unique_ptr<State> state);
  [[nodiscard]] Result<void> refill();
  [[nodiscard]] Error failure(const char* what) const;

  ArchiveFile& file_;
  std::uint64_t next_;
  std::uint64_t end_;
  Format format_;
  std::unique_ptr<State> state_;
  std::vector<std::uint8_t> input_;
  bool ended_ = false;
};

}  // namespace fenro::updater
