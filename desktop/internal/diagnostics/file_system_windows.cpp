#include <windows.h>

#include <filesystem>
#include <system_error>

#include "desktop/internal/diagnostics/file_system.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace koravel::diagnostics {

namespace {

namespace w32 = fenro::w32;

Error pathError(std::string_view op, std::string_view path, Error cause) {
  return fenro::errs::Wrapf(std::move(cause), "{} {}", op, path);
}

// Other programs may read a log while the client writes it.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool isDirectory(const std::wstring& path) {
  const DWORD attributes = w32::procGetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class windowsFile final : public File {
 public:
  windowsFile(w32::UniqueKernelHandle handle, std::string path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  WriteResult Write(std::string_view bytes) override {
    WriteResult result;
    while (result.written < bytes.size()) {
      const DWORD chunk =
          static_cast<DWORD>(std::min<std::size_t>(bytes.size() - result.written, 1U << 30));
      DWORD done = 0;
      if (w32::procWriteFile(handle_.get(), bytes.data() + result.written, chunk, &done, nullptr) ==
          0) {
        result.error = pathError("write", path_, w32::LastError());
        break;
      }
      result.written += done;
    }
    return result;
  }

  Result<> Close() override {
    HANDLE handle = handle_.release();
    if (handle == nullptr) {
      return std::unexpected(pathError("close", path_, w32::NewSystemError(ERROR_INVALID_HANDLE)));
    }
    if (w32::procCloseHandle(handle) == 0) {
      return std::unexpected(pathError("close", path_, w32::LastError()));
    }
    return {};
  }

 private:
  w32::UniqueKernelHandle handle_;
  std::string path_;
};

Result<std::unique_ptr<File>> openFile(const std::string& path, DWORD access, DWORD disposition) {
  const std::wstring wide = w32::MustStringToUTF16(path);
  HANDLE handle = w32::procCreateFileW(wide.c_str(), access, kShare, nullptr, disposition,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return std::unexpected(pathError("open", path, w32::LastError()));
  return std::make_unique<windowsFile>(w32::UniqueKernelHandle(handle), path);
}

class windowsFileSystem final : public FileSystem {
 public:
  Result<> MakeDir(const std::string& path) override {
    const std::wstring wide = w32::MustStringToUTF16(path);
    if (isDirectory(wide)) return {};
    std::filesystem::path parent = std::filesystem::path(wide).parent_path();
    if (!parent.empty() && parent.wstring() != wide && parent.has_relative_path()) {
      if (Result<> made = MakeDir(w32::WideToUtf8(parent.wstring())); !made) return made;
    }
    if (w32::procCreateDirectoryW(wide.c_str(), nullptr) != 0) return {};
    Error cause = w32::LastError();
    if (isDirectory(wide)) return {};
    return std::unexpected(pathError("mkdir", path, std::move(cause)));
  }

  Result<std::unique_ptr<File>> CreateExclusive(const std::string& path) override {
    return openFile(path, GENERIC_WRITE, CREATE_NEW);
  }

  Result<std::unique_ptr<File>> OpenAppend(const std::string& path) override {
    return openFile(path, FILE_APPEND_DATA, OPEN_EXISTING);
  }

  Result<> Rename(const std::string& from, const std::string& to) override {
    if (w32::procMoveFileExW(w32::MustStringToUTF16(from).c_str(),
                             w32::MustStringToUTF16(to).c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
      return std::unexpected(pathError("rename", from, w32::LastError()));
    }
    return {};
  }

  Result<> Remove(const std::string& path) override {
    if (w32::procDeleteFileW(w32::MustStringToUTF16(path).c_str()) == 0) {
      return std::unexpected(pathError("remove", path, w32::LastError()));
    }
    return {};
  }

  Result<std::vector<DirEntry>> List(const std::string& dir) override {
    std::error_code ec;
    std::filesystem::directory_iterator it(std::filesystem::path(w32::MustStringToUTF16(dir)), ec);
    if (ec) return std::unexpected(pathError("open", dir, w32::NewSystemError(ec.value())));
    std::vector<DirEntry> entries;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      std::error_code typeError;
      const bool regular =
          it->symlink_status(typeError).type() == std::filesystem::file_type::regular;
      entries.push_back({.name = w32::WideToUtf8(it->path().filename().wstring()),
                         .regular = regular && !typeError});
    }
    if (ec) return std::unexpected(pathError("list", dir, w32::NewSystemError(ec.value())));
    return entries;
  }
};

}  // namespace

FileSystem& osFileSystem() {
  static windowsFileSystem files;
  return files;
}

}  // namespace koravel::diagnostics
