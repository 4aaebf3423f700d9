#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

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

Result<ArchiveOutput> ArchiveOutput::Create(const std::filesystem::path& path, unsigned) {
  const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
  if (fd < 0) return std::unexpected(pathError("open", path, lastError()));
  return ArchiveOutput(fd, path);
}

ArchiveOutput::ArchiveOutput(ArchiveOutput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

ArchiveOutput::~ArchiveOutput() {
  if (fd_ >= 0) ::_close(fd_);
}

Result<void> ArchiveOutput::Write(std::span<const std::uint8_t> bytes) {
  Result<void> written = writeFully(bytes, [&](std::span<const std::uint8_t> part) {
    const auto count = static_cast<unsigned>(std::min<std::size_t>(part.size(), 1u << 30));
    const int n = ::_write(fd_, part.data(), count);
    if (n < 0) return Result<std::size_t>(std::unexpected(Error(lastError().message())));
    return Result<std::size_t>(static_cast<std::size_t>(n));
  });
  if (!written)
    return std::unexpected(errs::Errorf("write {}: {}", pathText(path_), written.error().Text()));
  return {};
}

Result<void> ArchiveOutput::Close() {
  const int fd = std::exchange(fd_, -1);
  if (::_close(fd) != 0) return std::unexpected(pathError("close", path_, lastError()));
  return {};
}

Result<void> makeFolder(const std::filesystem::path& path, unsigned) {
  std::error_code failure;
  if (std::filesystem::create_directory(path, failure)) return {};
  if (!failure && std::filesystem::is_directory(std::filesystem::symlink_status(path, failure))) {
    return {};
  }
  if (!failure) failure = std::make_error_code(std::errc::not_a_directory);
  return std::unexpected(pathError("mkdir", path, failure));
}

}  // namespace fenro::updater
