#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/pkg/updater/archive_output.hpp"
#include "framework/pkg/updater/full_write.hpp"
#include "framework/pkg/updater/safe_join.hpp"

namespace fenro::updater {
namespace {

std::error_code lastError() {
  return {errno, std::generic_category()};
}

}  // namespace

Result<ArchiveOutput> ArchiveOutput::Create(const std::filesystem::path& path, unsigned mode) {
  // No link can stand in the unpacking folder while files are written, and none is followed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                        static_cast<mode_t>(mode));
  if (fd < 0) return std::unexpected(pathError("open", path, lastError()));
  return ArchiveOutput(fd, path);
}

ArchiveOutput::ArchiveOutput(ArchiveOutput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

ArchiveOutput::~ArchiveOutput() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> ArchiveOutput::Write(std::span<const std::uint8_t> bytes) {
  Result<void> written = writeFully(bytes, [&](std::span<const std::uint8_t> part) {
    for (;;) {
      const ssize_t n = ::write(fd_, part.data(), part.size());
      if (n >= 0) return Result<std::size_t>(static_cast<std::size_t>(n));
      if (errno != EINTR) return Result<std::size_t>(std::unexpected(Error(lastError().message())));
    }
  });
  if (!written)
    return std::unexpected(errs::Errorf("write {}: {}", pathText(path_), written.error().Text()));
  return {};
}

Result<void> ArchiveOutput::Close() {
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return std::unexpected(pathError("close", path_, lastError()));
  return {};
}

Result<void> makeFolder(const std::filesystem::path& path, unsigned mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  const std::error_code failure = lastError();
  struct stat found {};
  if (failure.value() == EEXIST && ::lstat(path.c_str(), &found) == 0 && S_ISDIR(found.st_mode)) {
    return {};
  }
  return std::unexpected(pathError("mkdir", path, failure));
}

}  // namespace fenro::updater
