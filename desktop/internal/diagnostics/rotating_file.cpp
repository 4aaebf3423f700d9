#include <utility>

#include "desktop/internal/diagnostics/diagnostics.hpp"

namespace koravel::diagnostics {

rotatingFile::rotatingFile(FileSystem& files, std::unique_ptr<File> file, std::string path,
                           std::size_t limit)
    : files_(files), file_(std::move(file)), path_(std::move(path)), limit_(limit) {}

WriteResult rotatingFile::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  if (!file_) return {.written = 0, .error = ErrClosed()};
  // A record larger than the limit still goes whole into an empty file.
  if (size_ > 0 && size_ + bytes.size() > limit_) {
    Result<> closed = std::exchange(file_, nullptr)->Close();
    if (!closed) return {.written = 0, .error = closed.error()};
    const std::string backup = path_ + ".1";
    (void)files_.Remove(backup);
    if (Result<> renamed = files_.Rename(path_, backup); !renamed) {
      // The full file stays in use; the next record tries the rotation again.
      if (Result<std::unique_ptr<File>> reopened = files_.OpenAppend(path_); reopened) {
        file_ = std::move(*reopened);
      }
      return {.written = 0, .error = renamed.error()};
    }
    Result<std::unique_ptr<File>> created = files_.CreateExclusive(path_);
    if (!created) return {.written = 0, .error = created.error()};
    file_ = std::move(*created);
    size_ = 0;
  }
  WriteResult result = file_->Write(bytes);
  size_ += result.written;
  return result;
}

Result<> rotatingFile::Close() {
  std::lock_guard lock(mu_);
  if (!file_) return {};
  return std::exchange(file_, nullptr)->Close();
}

}  // namespace koravel::diagnostics
