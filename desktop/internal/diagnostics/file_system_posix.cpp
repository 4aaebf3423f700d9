#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "desktop/internal/diagnostics/file_system.hpp"

namespace koravel::diagnostics {

namespace {

Error pathError(std::string_view op, std::string_view path, int code) {
  return fenro::errs::Errorf("{} {}: {}", op, path, std::generic_category().message(code));
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class posixFile final : public File {
 public:
  posixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  posixFile(const posixFile&) = delete;
  posixFile& operator=(const posixFile&) = delete;
  ~posixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  WriteResult Write(std::string_view bytes) override {
    WriteResult result;
    while (result.written < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + result.written, bytes.size() - result.written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result.error = pathError("write", path_, errno);
        break;
      }
      result.written += static_cast<std::size_t>(n);
    }
    return result;
  }

  Result<> Close() override {
    const int fd = std::exchange(fd_, -1);
    if (fd < 0) return std::unexpected(pathError("close", path_, EBADF));
    if (::close(fd) != 0) return std::unexpected(pathError("close", path_, errno));
    return {};
  }

 private:
  int fd_;
  std::string path_;
};

Result<std::unique_ptr<File>> openFile(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(pathError("open", path, errno));
  return std::make_unique<posixFile>(fd, path);
}

class posixFileSystem final : public FileSystem {
 public:
  Result<> MakeDir(const std::string& path) override {
    if (isDirectory(path)) return {};
    const std::string parent = std::filesystem::path(path).parent_path().string();
    if (!parent.empty() && parent != path) {
      if (Result<> made = MakeDir(parent); !made) return made;
    }
    if (::mkdir(path.c_str(), 0700) == 0) return {};
    const int code = errno;
    // Made in between by someone else.
    if (isDirectory(path)) return {};
    return std::unexpected(pathError("mkdir", path, code == EEXIST ? ENOTDIR : code));
  }

  Result<std::unique_ptr<File>> CreateExclusive(const std::string& path) override {
    return openFile(path, O_CREAT | O_EXCL);
  }

  Result<std::unique_ptr<File>> OpenAppend(const std::string& path) override {
    return openFile(path, O_APPEND);
  }

  Result<> Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return std::unexpected(pathError("rename", from, errno));
    }
    return {};
  }

  Result<> Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return std::unexpected(pathError("remove", path, errno));
    return {};
  }

  Result<std::vector<DirEntry>> List(const std::string& dir) override {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return std::unexpected(pathError("open", dir, ec.value()));
    std::vector<DirEntry> entries;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      std::error_code typeError;
      const bool regular =
          it->symlink_status(typeError).type() == std::filesystem::file_type::regular;
      entries.push_back({.name = it->path().filename().string(), .regular = regular && !typeError});
    }
    if (ec) return std::unexpected(pathError("readdir", dir, ec.value()));
    return entries;
  }
};

}  // namespace

FileSystem& osFileSystem() {
  static posixFileSystem files;
  return files;
}

}  // namespace koravel::diagnostics
