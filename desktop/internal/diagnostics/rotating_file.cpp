#include <fmt/format.h>

#include <utility>

#include "desktop/internal/diagnostics/diagnostics.hpp"

namespace koravel::diagnostics {

rotatingFile::rotatingFile(FileSystem& files, std::unique_ptr<File> file, std::string path,
                           std::size_t limit)
    : files_(files), file_(std::move(file)), path_(std::move(path)), limit_(limit) {}

WriteResult rotatingFile::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  if (closed_) return {.written = 0, .error = ErrClosed()};
  // A record larger than the limit still goes whole into an empty file.
  if (size_ > 0 && size_ + bytes.size() > limit_) {
    if (Result<> rotated = rotate(); !rotated) return {.written = 0, .error = rotated.error()};
  } else if (!file_) {
    if (Result<> reopened = reopen(); !reopened) {
      return {.written = 0,
              .error = fenro::errs::WithText(
                  fmt::format("no open log file: {}", reopened.error().Text()), ErrClosed())};
    }
  }
  if (Result<> ended = endTornLine(); !ended) return {.written = 0, .error = ended.error()};
  WriteResult result = file_->Write(bytes);
  size_ += result.written;
  // Bytes that were to end a line but did not reach the file leave a line open.
  torn_ = result.written > 0 && result.written < bytes.size() && bytes.ends_with('\n');
  return result;
}

Result<> rotatingFile::rotate() {
  // Without a file (a close failed before) the full one is already closed.
  if (file_) {
    if (Result<> closed = std::exchange(file_, nullptr)->Close(); !closed) return closed;
  }
  const std::string backup = path_ + ".1";
  (void)files_.Remove(backup);
  if (Result<> renamed = files_.Rename(path_, backup); !renamed) {
    // The full file stays in use; the next record tries the rotation again.
    if (Result<std::unique_ptr<File>> reopened = files_.OpenAppend(path_); reopened) {
      file_ = std::move(*reopened);
    }
    return renamed;
  }
  size_ = 0;
  torn_ = false;
  Result<std::unique_ptr<File>> created = files_.CreateExclusive(path_);
  if (!created) return std::unexpected(created.error());
  file_ = std::move(*created);
  return {};
}

Result<> rotatingFile::reopen() {
  // Empty, the file was moved to the older generation and its successor never made.
  Result<std::unique_ptr<File>> opened =
      size_ == 0 ? files_.CreateExclusive(path_) : files_.OpenAppend(path_);
  if (!opened) return std::unexpected(opened.error());
  file_ = std::move(*opened);
  return {};
}

Result<> rotatingFile::endTornLine() {
  if (!torn_) return {};
  WriteResult ended = file_->Write("\n");
  size_ += ended.written;
  if (ended.error) return std::unexpected(*ended.error);
  torn_ = false;
  return {};
}

Result<> rotatingFile::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  if (!file_) return {};
  return std::exchange(file_, nullptr)->Close();
}

}  // namespace koravel::diagnostics
