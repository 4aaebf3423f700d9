/*
 * Puts a newly created file, readable and writable by its owner only, in place of descriptor 2; a
 * path that already exists is an error, so an earlier report is kept.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "desktop/internal/diagnostics/diagnostics.hpp"

namespace koravel::diagnostics {

Result<> redirectCrashOutput(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return std::unexpected(
        fenro::errs::Errorf("open {}: {}", path, std::generic_category().message(errno)));
  }
  std::fflush(stderr);
  const bool moved = ::dup2(fd, STDERR_FILENO) >= 0;
  // Saved before close, which may overwrite errno.
  const int code = errno;
  ::close(fd);
  if (!moved) {
    return std::unexpected(
        fenro::errs::Errorf("redirect stderr: {}", std::generic_category().message(code)));
  }
  return {};
}

}  // namespace koravel::diagnostics
