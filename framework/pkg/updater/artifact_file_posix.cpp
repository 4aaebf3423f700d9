#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/pkg/updater/artifact_file.hpp"
#include "framework/pkg/updater/full_write.hpp"

namespace fenro::updater {
namespace {

Error lastError() {
  return Error(std::strerror(errno));
}

}  // namespace

Result<artifactFile> artifactFile::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(lastError());
  return artifactFile(fd);
}

artifactFile::~artifactFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> artifactFile::write(std::span<const std::uint8_t> bytes) {
  Result<void> written = writeFully(bytes, [&](std::span<const std::uint8_t> part) {
    for (;;) {
      const ssize_t n = ::write(fd_, part.data(), part.size());
      if (n >= 0) return Result<std::size_t>(static_cast<std::size_t>(n));
      if (errno != EINTR) return Result<std::size_t>(std::unexpected(lastError()));
    }
  });
  if (!written) return std::unexpected(written.error());
  return bytes.size();
}

Result<> artifactFile::sync() {
  while (::fsync(fd_) != 0) {
    if (errno != EINTR) return std::unexpected(lastError());
  }
  return {};
}

Result<> artifactFile::close() {
  const int fd = std::exchange(fd_, -1);
  // The descriptor is gone whatever close reports, so EINTR is not retried.
  if (::close(fd) != 0) return std::unexpected(lastError());
  return {};
}

}  // namespace fenro::updater
