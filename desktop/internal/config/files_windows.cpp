/*
 * Implements the settings' file steps with Win32 calls: bounded reading of regular files only,
 * folder creation, and replacing a file through a temporary one. createTemporary hands out a
 * windowsNewFile that owns the handle; it has to be written, flushed and closed before replace
 * moves it, since the handle is opened without any sharing. Errors wrap the system's own error,
 * and lastCode reads the code back out of them, so that readFile, makeDirectories and
 * createTemporary can tell expected failures from real ones. The object behind systemFiles keeps
 * no state between calls.
 */
#include <windows.h>

#include <algorithm>
#include <utility>

#include "desktop/internal/config/files.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace koravel::config {

namespace w32 = fenro::w32;
using fenro::Error;
using fenro::Result;

namespace {

// The operation and path in front of the system's error, read right after the failed call.
Error lastError(std::string_view operation, const std::filesystem::path& path) {
  // Taken before the message is built, because converting and formatting the path could change the
  // thread's last error.
  Error cause = w32::LastError();
  return Error(fmt::format("{} {}", operation, pathText(path)), std::move(cause));
}

// Gives 0 when the error carries no system error, which matches none of the codes the callers look
// for.
DWORD lastCode(const Error& err) {
  const w32::SystemError* found = w32::AsSystemError(err);
  return found == nullptr ? 0 : found->Code();
}

// Settings come only from a file on a disk: a pipe or a device would be read as settings, or
// waited on for ever, and a folder has nothing to read.
Result<> mustBeRegularFile(HANDLE file, const std::filesystem::path& path) {
  // The type comes from the open handle, so it describes what will actually be read, whatever
  // happens to the path meanwhile.
  const DWORD type = w32::procGetFileType(file);
  std::string_view kind;
  if (type == FILE_TYPE_PIPE) {
    kind = "a named pipe";
  } else if (type == FILE_TYPE_CHAR) {
    kind = "a character device";
  } else if (type != FILE_TYPE_DISK) {
    kind = "a device";
  } else {
    // Folders count as disk files too, so only the attributes tell them apart from regular ones.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!w32::procGetFileInformationByHandle(file, &info)) {
      return std::unexpected(lastError("stat", path));
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {};
    kind = "a folder";
  }
  return std::unexpected(
      Error(fmt::format("read {}: not a regular file ({})", pathText(path), kind)));
}

// At most 1 GiB per call: the system counts in 32 bits.
constexpr std::size_t kChunk = std::size_t{1} << 30;

// Owns the handle through file_, which closes it if the object is dropped before close().
class windowsNewFile : public newFile {
 public:
  windowsNewFile(std::filesystem::path path, HANDLE file) : path_(std::move(path)), file_(file) {}

  const std::filesystem::path& path() const override { return path_; }

  Result<> write(std::string_view bytes) override {
    // Goes on from what the system reports as written. 2.5 GiB takes at least three calls: two of
    // 1 GiB and one of half a GiB.
    while (!bytes.empty()) {
      DWORD written = 0;
      // The minimum is taken before the cast, so a size beyond 32 bits is never cut short by it.
      const auto size = static_cast<DWORD>(std::min(bytes.size(), kChunk));
      if (!w32::procWriteFile(file_.get(), bytes.data(), size, &written, nullptr)) {
        return std::unexpected(lastError("write", path_));
      }
      bytes.remove_prefix(written);
    }
    return {};
  }

  Result<> flush() override {
    if (!w32::procFlushFileBuffers(file_.get())) return std::unexpected(lastError("flush", path_));
    return {};
  }

  Result<> close() override {
    // The handle is released from its owner first, so the destructor doesn't close it a second
    // time, even when this close fails.
    if (!w32::procCloseHandle(file_.release())) return std::unexpected(lastError("close", path_));
    return {};
  }

 private:
  std::filesystem::path path_;
  w32::UniqueKernelHandle file_;
};

class windowsFiles : public fileSystem {
 public:
  Result<std::optional<std::string>> readFile(const std::filesystem::path& path,
                                              std::size_t limit) override {
    // Others may go on reading, writing or replacing it while it is read. A folder opens too (it
    // takes backup semantics), so that it is refused by name below.
    const HANDLE opened = w32::procCreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
      Error err = lastError("open", path);
      // Read back from the error and not from the system again, as building the message may have
      // changed the thread's last error.
      const DWORD code = lastCode(err);
      // The first code means the file is missing from an existing folder, the second that a folder
      // on the way is missing. Both mean there are no settings yet; other codes, such as a denied
      // access, are errors.
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        return std::optional<std::string>();
      }
      return std::unexpected(std::move(err));
    }
    // Takes ownership only after the check for INVALID_HANDLE_VALUE; from here each return closes
    // the handle.
    const w32::UniqueKernelHandle file(opened);
    // Has to come before the first read, which on a pipe could wait without end.
    if (auto regular = mustBeRegularFile(file.get(), path); !regular) {
      return std::unexpected(std::move(regular.error()));
    }
    std::string text;
    char buffer[16384];
    while (text.size() < limit) {
      DWORD got = 0;
      // Capped by what is left of the limit, so the text never grows past it: after 16384 of 20000
      // bytes the next request is for 3616.
      const auto wanted = static_cast<DWORD>(std::min(sizeof buffer, limit - text.size()));
      if (!w32::procReadFile(file.get(), buffer, wanted, &got, nullptr)) {
        return std::unexpected(lastError("read", path));
      }
      // A successful read of no bytes is the end of the file.
      if (got == 0) break;
      text.append(buffer, got);
    }
    return std::optional(std::move(text));
  }

  Result<> makeDirectories(const std::filesystem::path& folder) override {
    // Without security attributes the new folder gets the default access rights, which it inherits
    // from its parent.
    if (w32::procCreateDirectoryW(folder.c_str(), nullptr)) return {};
    Error err = lastError("mkdir", folder);
    const DWORD code = lastCode(err);
    if (code == ERROR_ALREADY_EXISTS) {
      // A file of the same name gives the same code as a folder, so the attributes decide whether
      // the path is usable.
      const DWORD attributes = w32::procGetFileAttributesW(folder.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {};
      }
      return std::unexpected(std::move(err));
    }
    const std::filesystem::path parent = folder.parent_path();
    // Only a missing path is worth another try through the parent. A root, which is its own
    // parent, and a bare name with an empty parent end the recursion.
    if (code != ERROR_PATH_NOT_FOUND || parent == folder || parent.empty()) {
      return std::unexpected(std::move(err));
    }
    if (auto made = makeDirectories(parent); !made) return made;
    // The parent exists now. Another process may have made the folder between the two calls, and
    // that is as good as making it here.
    if (!w32::procCreateDirectoryW(folder.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return std::unexpected(lastError("mkdir", folder));
    }
    return {};
  }

  Result<std::unique_ptr<newFile>> createTemporary(const std::filesystem::path& folder,
                                                   std::string_view prefix) override {
    // Filled by each failed attempt. As at least one attempt is made, it holds an error whenever
    // the loop ends without returning.
    std::optional<Error> last;
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
      std::filesystem::path path = folder / (std::string(prefix) + randomSuffix());
      // Nobody else opens it while it is written.
      const HANDLE file = w32::procCreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) return std::make_unique<windowsNewFile>(path, file);
      last = lastError("create", path);
      const DWORD code = lastCode(*last);
      // Only a taken name is worth a new suffix. Any other failure, such as a missing folder,
      // would repeat, so it ends the loop and is returned.
      if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
    }
    return std::unexpected(std::move(*last));
  }

  Result<> replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // One step on the same volume; it returns once the change is on the disk.
    if (!w32::procMoveFileExW(from.c_str(), to.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      // Read before the two paths are converted for the message, for the same reason as in
      // lastError.
      Error cause = w32::LastError();
      return std::unexpected(
          Error(fmt::format("rename {} {}", pathText(from), pathText(to)), std::move(cause)));
    }
    // There is no separate folder flush here, so this version has no case for a notFlushed error.
    return {};
  }

  Result<> remove(const std::filesystem::path& path) override {
    if (!w32::procDeleteFileW(path.c_str())) return std::unexpected(lastError("remove", path));
    return {};
  }
};

}  // namespace

std::string pathText(const std::filesystem::path& path) {
  // The native form is UTF-16 here, so it is converted directly and doesn't pass through the ANSI
  // code page, which can't hold every name.
  return w32::WideToUtf8(path.native());
}

fileSystem& systemFiles() {
  // Created on the first call and shared by all later ones.
  static windowsFiles files;
  return files;
}

}  // namespace koravel::config
