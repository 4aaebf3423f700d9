/*
 * Writes the artifact through the C runtime's file descriptors. create opens the descriptor, write
 * and sync use it, and close gives it up before the destructor runs. Errors are read from errno,
 * so lastError has to follow the failed call directly.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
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
  // Without _O_BINARY the runtime would turn each 0x0A byte into 0x0D 0x0A and corrupt the
  // artifact.
  const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
  if (fd < 0) return std::unexpected(lastError());
  return artifactFile(fd);
}

artifactFile::~artifactFile() {
  if (fd_ >= 0) ::_close(fd_);
}

Result<std::size_t> artifactFile::write(std::span<const std::uint8_t> bytes) {
  Result<void> written = writeFully(bytes, [&](std::span<const std::uint8_t> part) {
    // _write reports its count as an int, so one call is capped at 1 GiB.
    const auto count = static_cast<unsigned>(std::min<std::size_t>(part.size(), 1u << 30));
    const int n = ::_write(fd_, part.data(), count);
    if (n < 0) return Result<std::size_t>(std::unexpected(lastError()));
    return Result<std::size_t>(static_cast<std::size_t>(n));
  });
  if (!written) return std::unexpected(written.error());
  return bytes.size();
}

Result<> artifactFile::sync() {
  if (::_commit(fd_) != 0) return std::unexpected(lastError());
  return {};
}

Result<> artifactFile::close() {
  // fd_ becomes -1 even when _close fails, so the destructor never closes the descriptor again.
  if (::_close(std::exchange(fd_, -1)) != 0) return std::unexpected(lastError());
  return {};
}

}  // namespace fenro::updater
