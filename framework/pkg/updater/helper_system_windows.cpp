/*
 * Carries out the update helper's steps with Win32 calls: examining, moving, copying and deleting
 * files, starting programs and probing processes. Callers reach it through one shared object that
 * keeps no data of its own, so state lives in the file system, the process environment and the log
 * objects it hands out. Paths come in as narrow strings and are widened before each system call.
 * Steps that can fail return the system's error code with the action and the path, while log and
 * standard error writes drop their failures.
 */
#include <windows.h>

#include <algorithm>
#include <thread>

#include "framework/internal/browser/command_line.hpp"
#include "framework/pkg/updater/helper_paths.hpp"
#include "framework/pkg/updater/helper_system.hpp"
#include "framework/pkg/updater/windows_files_windows.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::updater {
namespace {

constexpr DWORD readOnly = FILE_ATTRIBUTE_READONLY;

// Owns the open log handle, so the file stays open as long as this object lives.
class windowsLogFile final : public helperLogFile {
 public:
  explicit windowsLogFile(w32::UniqueKernelHandle file) : file_(std::move(file)) {}
  // A failed write is dropped because the interface returns nothing here: a full disk must not
  // stop an update over its log.
  void write(std::string_view text) override { (void)writeAll(file_.get(), text); }

 private:
  w32::UniqueKernelHandle file_;
};

// Removes a file, or a folder with its content; a link to a folder is removed, never followed.
Result<> removeTree(const std::wstring& path) {
  // For a link this reads the link's own attributes, not its target's, which is what lets the
  // reparse check below see it.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    // Missing counts as removed, also when an entry disappears between the listing of its folder
    // and the visit to it.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return std::unexpected(systemFailure("remove", path, code));
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Descending into a junction or folder link would delete the files it points to, so only real
  // folders are walked.
  if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    for (const std::wstring& name : folderEntries(path)) {
      // RemoveDirectoryW takes only an empty folder, so the content goes first. The first failure
      // ends the walk, and what was deleted before it stays deleted.
      if (Result<> removed = removeTree(path + L"\\" + name); !removed) return removed;
    }
  }
  // The folder bit alone picks the call: a link to a folder also needs RemoveDirectoryW, which
  // removes just the link.
  const BOOL removed = folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  if (!removed) return std::unexpected(systemFailure("remove", path, GetLastError()));
  return {};
}

class windowsHelperSystem final : public helperSystem {
 public:
  std::string environmentValue(const std::string& name) override {
    return environmentVariable(name);
  }

  void unsetEnvironmentValue(const std::string& name) override {
    // A null value deletes the variable. A child gets the environment as it stands when it is
    // created, so this must come before launch.
    SetEnvironmentVariableW(w32::MustStringToUTF16(name).c_str(), nullptr);
  }

  Result<fileFacts> examine(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const std::wstring wide = w32::MustStringToUTF16(path);
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
      return std::unexpected(systemFailure("examine", wide, GetLastError()));
    }
    fileFacts facts;
    facts.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.mode = (data.dwFileAttributes & readOnly) != 0 ? 0444 : 0666;
    // A folder also gets the search bits: a writable one gives 0666 | 0111 = 0777, a read-only one
    // 0555.
    if (facts.folder) facts.mode |= 0111;
    return facts;
  }

  // The user's temporary folder is the user's own, which is the owner-only access asked for. The
  // parent polls the file meanwhile: its reads are shared, so they never see a sharing violation.
  Result<> writePrivateFile(const std::string& path, std::string_view text) override {
    const std::wstring wide = w32::MustStringToUTF16(path);
    w32::UniqueKernelHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null. The wrapper gives the value
    // up first, so that it is not closed like a real handle.
    if (file.get() == INVALID_HANDLE_VALUE) {
      (void)file.release();
      return std::unexpected(systemFailure("create", wide, GetLastError()));
    }
    return writeAll(file.get(), text);
  }

  Result<> removeAll(const std::string& path) override {
    return removeTree(w32::MustStringToUTF16(path));
  }

  // MOVEFILE_COPY_ALLOWED is left out on purpose of the contract: a move to another volume fails
  // with ERROR_NOT_SAME_DEVICE (17) instead of becoming a copy, and the caller can tell that case
  // by its code.
  Result<> rename(const std::string& from, const std::string& to) override {
    const std::wstring source = w32::MustStringToUTF16(from);
    const std::wstring destination = w32::MustStringToUTF16(to);
    // Written through, so that the new name is on the disk when the helper goes on.
    if (!MoveFileExW(source.c_str(), destination.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return std::unexpected(
          errs::Wrapf(w32::NewSystemError(GetLastError()), "rename {} {}", from, to));
    }
    return {};
  }

  Result<> copyFile(const std::string& from, const std::string& to) override {
    return copyFlushed(w32::MustStringToUTF16(from), w32::MustStringToUTF16(to));
  }

  Result<> setMode(const std::string& path, std::uint32_t mode) override {
    const std::wstring wide = w32::MustStringToUTF16(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return std::unexpected(systemFailure("chmod", wide, GetLastError()));
    }
    // Only the owner's write bit counts: 0755 clears the read-only attribute, 0444 sets it. The
    // other attributes, such as hidden, are carried over.
    const DWORD wanted = (mode & 0200) != 0 ? attributes & ~readOnly : attributes | readOnly;
    if (wanted != attributes && !SetFileAttributesW(wide.c_str(), wanted)) {
      return std::unexpected(systemFailure("chmod", wide, GetLastError()));
    }
    return {};
  }

  std::vector<std::string> matching(const std::string& pattern) override {
    const std::string folder = parentFolder(pattern);
    std::vector<std::string> found;
    for (const std::wstring& name : matchingEntries(w32::MustStringToUTF16(pattern))) {
      // The listing gives bare names, so each is joined to the pattern's folder to make a path the
      // other methods accept.
      found.push_back(joinPath(folder, w32::WideToUtf8(name)));
    }
    return found;
  }

  // No arguments, no standard streams, no creation flags; the program inherits the environment.
  Result<> launch(const std::string& path) override {
    const std::wstring program = w32::MustStringToUTF16(path);
    // Quoted so that a path with spaces stays one argument, the program's own name.
    std::wstring line = w32::MustStringToUTF16(internal::browser::QuoteArgument(path));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets a buffer of its own.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
      return std::unexpected(errs::Wrapf(w32::NewSystemError(GetLastError()), "start {}", path));
    }
    // Closing the handles does not end the program; keeping them would leak two for each launch.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return {};
  }

  // A process that cannot be opened for a limited query, or whose exit code cannot be read, is
  // taken to be gone.
  bool processAlive(std::int64_t pid) override {
    // The range check comes before the cast to 32 bits, which would otherwise turn 4294967301 into
    // process 5.
    if (pid <= 0 || pid > MAXDWORD) return false;
    w32::UniqueKernelHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (!process) return false;
    // Opening the process is not proof that it runs: its kernel object outlives it while anyone
    // holds a handle, so the exit code is asked too.
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) return false;
    return code == STILL_ACTIVE;
  }

  std::int64_t processId() override { return GetCurrentProcessId(); }

  std::string tempFolder() override { return temporaryFolder(); }

  Result<std::unique_ptr<helperLogFile>> createLog(const std::string& path) override {
    const std::wstring wide = w32::MustStringToUTF16(path);
    // Others may read the log while it grows, but cannot write, rename or delete it until the
    // handle closes. An earlier log at this path is emptied.
    w32::UniqueKernelHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
      (void)file.release();
      return std::unexpected(systemFailure("create", wide, GetLastError()));
    }
    return std::make_unique<windowsLogFile>(std::move(file));
  }

  void writeStandardError(std::string_view text) override {
    // The handle belongs to the process and is not closed here. It is null in a program without
    // standard streams, and the text is then dropped.
    HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    if (standardError != nullptr && standardError != INVALID_HANDLE_VALUE) {
      (void)writeAll(standardError, text);
    }
  }

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

  // Wall-clock time, which can jump when the system clock is set; waits and timeouts need now(),
  // which never runs backwards.
  std::int64_t unixNanos() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

helperSystem& platformHelperSystem() {
  // Built on the first call and shared by all callers, who hold a reference and must not delete
  // it.
  static windowsHelperSystem system;
  return system;
}

}  // namespace fenro::updater
