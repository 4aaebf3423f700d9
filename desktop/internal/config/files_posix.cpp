/*
 * Implements the settings' file steps with POSIX calls: bounded reading, folder creation, and
 * replacing a file through a temporary one. createTemporary hands out a posixNewFile that owns the
 * descriptor; its content has to be written, flushed and closed before replace renames it over the
 * target and syncs the folder. The object behind systemFiles keeps no state between calls.
 * Failures come back as errors that name the operation and the path, while a missing file is
 * reported by readFile as an empty optional.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "desktop/internal/config/files.hpp"
#include "framework/internal/scope/scope_exit.hpp"

namespace koravel::config {

namespace errs = fenro::errs;
using fenro::Error;
using fenro::Result;

namespace {

// Takes the code by value, so formatting the message can't disturb the errno being reported.
Error errnoError(std::string_view operation, const std::filesystem::path& path, int code) {
  return errs::Errorf("{} {}: {}", operation, pathText(path), std::strerror(code));
}

class posixNewFile : public newFile {
 public:
  posixNewFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~posixNewFile() override {
    // Reached with an open descriptor only when close() was never called; a failure here has
    // nobody to go to.
    if (fd_ >= 0) ::close(fd_);
  }

  const std::filesystem::path& path() const override { return path_; }

  Result<> write(std::string_view bytes) override {
    // The system may take fewer bytes than offered: if 4096 of 10000 are written, the loop goes on
    // with the remaining 5904. Empty input makes no call.
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errnoError("write", path_, errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  Result<> flush() override {
    // Only a signal's interruption is retried; any other failure means the bytes may not be on the
    // disk.
    while (::fsync(fd_) != 0) {
      if (errno != EINTR) return std::unexpected(errnoError("sync", path_, errno));
    }
    return {};
  }

  Result<> close() override {
    // A close interrupted by a signal has closed the descriptor all the same: never again.
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) {
      return std::unexpected(errnoError("close", path_, errno));
    }
    return {};
  }

 private:
  std::filesystem::path path_;
  // Set to -1 by close(), which keeps the destructor from closing a number that may already belong
  // to another file.
  int fd_;
};

// What a path holds when it is not a regular file, for the message.
std::string_view fileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

// Flushes the folder's own entries, such as a name just changed by a rename; syncing a file
// doesn't cover these.
Result<> syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errnoError("open", folder, errno));
  int result = 0;
  while ((result = ::fsync(fd)) != 0 && errno == EINTR) {
  }
  // Kept before the close below, which may overwrite errno. It has a meaning only when result
  // isn't 0.
  const int code = errno;
  ::close(fd);
  if (result != 0) return std::unexpected(errnoError("sync", folder, code));
  return {};
}

class posixFiles : public fileSystem {
 public:
  Result<std::optional<std::string>> readFile(const std::filesystem::path& path,
                                              std::size_t limit) override {
    // Without blocking: a named pipe would wait for a writer, for ever. A regular file reads the
    // same either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      // A missing parent folder gives ENOENT too. The empty optional differs from an empty file,
      // which yields an empty string.
      if (errno == ENOENT) return std::optional<std::string>();
      return std::unexpected(errnoError("open", path, errno));
    }
    const fenro::internal::scope::Exit closeFile([fd] { ::close(fd); });
    struct stat info {};
    // Asks about the open descriptor and not the path, so the file checked is the one read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) return std::unexpected(errnoError("stat", path, errno));
    if (!S_ISREG(info.st_mode)) {
      return std::unexpected(
          errs::Errorf("read {}: not a regular file ({})", pathText(path), fileKind(info.st_mode)));
    }
    std::string text;
    char buffer[16384];
    // Never asks for more than is left: with a limit of 20000, a full first read of 16384 bytes is
    // followed by a request for 3616.
    while (text.size() < limit) {
      const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - text.size()));
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errnoError("read", path, errno));
      }
      if (got == 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return std::optional(std::move(text));
  }

  Result<> makeDirectories(const std::filesystem::path& folder) override {
    if (::mkdir(folder.c_str(), 0700) == 0) return {};
    if (errno == EEXIST) {
      struct stat info {};
      // stat follows links, so a symbolic link to a folder is accepted as the folder.
      if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
      return std::unexpected(errnoError("mkdir", folder, ENOTDIR));
    }
    // Only ENOENT says that a parent is missing. The recursion ends at the root, which is its own
    // parent, and at a bare relative name, whose parent is empty.
    if (errno != ENOENT || folder.parent_path() == folder || folder.parent_path().empty()) {
      return std::unexpected(errnoError("mkdir", folder, errno));
    }
    if (auto parent = makeDirectories(folder.parent_path()); !parent) return parent;
    // With only /a present, /a/b/c fails first, the recursion makes /a/b, and this makes c.
    // Another process may have created it in between, hence EEXIST passes.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(errnoError("mkdir", folder, errno));
    }
    return {};
  }

  Result<std::unique_ptr<newFile>> createTemporary(const std::filesystem::path& folder,
                                                   std::string_view prefix) override {
    std::filesystem::path path;
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
      path = folder / (std::string(prefix) + randomSuffix());
      // O_EXCL makes the open fail on a name already in use instead of opening that file; mode
      // 0600 keeps the new one to the user.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) return std::make_unique<posixNewFile>(path, fd);
      if (errno != EEXIST) return std::unexpected(errnoError("create", path, errno));
    }
    // Every attempt met a taken name; the error names the last one tried.
    return std::unexpected(errnoError("create", path, EEXIST));
  }

  Result<> replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return std::unexpected(
          errs::Errorf("rename {} {}: {}", pathText(from), pathText(to), std::strerror(errno)));
    }
    // The new name is durable only once the folder that holds it is.
    const std::filesystem::path folder = to.parent_path();
    // A bare file name has an empty parent, which stands for the current folder.
    if (auto synced = syncFolder(folder.empty() ? std::filesystem::path(".") : folder); !synced) {
      // The rename has already happened, so the caller must be able to tell this from a failure
      // that left the old file in place.
      return std::unexpected(notFlushed(std::move(synced.error())));
    }
    return {};
  }

  Result<> remove(const std::filesystem::path& path) override {
    if (::unlink(path.c_str()) != 0) return std::unexpected(errnoError("remove", path, errno));
    return {};
  }
};

}  // namespace

std::string pathText(const std::filesystem::path& path) {
  return path.string();
}

fileSystem& systemFiles() {
  // Created on the first call and shared by all later ones.
  static posixFiles files;
  return files;
}

}  // namespace koravel::config
