/*
 * Carries out the restart sequence's file, environment and process work with Win32 calls. Text is
 * UTF-8 towards the callers and UTF-16 towards the system, converted at each call. Failures of the
 * executable lookup and of the helper's start keep the system's error code, which the caller needs
 * to tell a refused breakaway from other errors. One object serves the whole process.
 */
#include <windows.h>

#include <thread>

#include "framework/internal/browser/command_line.hpp"
#include "framework/pkg/updater/restart.hpp"
#include "framework/pkg/updater/windows_files_windows.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::updater {
namespace {

// Owns the helper's process handle. Closing a process handle does not end the process, so
// destroying this object leaves the helper running.
class windowsHelperProcess final : public helperProcess {
 public:
  explicit windowsHelperProcess(w32::UniqueKernelHandle process) : process_(std::move(process)) {}
  void killAndWait() override {
    // TerminateProcess only begins the ending; the wait makes sure the helper is gone when this
    // returns.
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), INFINITE);
  }

 private:
  w32::UniqueKernelHandle process_;
};

// The block CreateProcessW takes: each entry ended by a NUL, the whole by one more.
std::wstring environmentBlock(const std::vector<std::string>& entries) {
  std::wstring block;
  for (const std::string& entry : entries) {
    // "A=1" and "B=2" give A=1, NUL, B=2, NUL, NUL. An empty list adds just one NUL, and the
    // string's own terminator supplies the second.
    block += w32::MustStringToUTF16(entry);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

class windowsRestartSystem final : public restartSystem {
 public:
  Result<std::string> executablePath() override {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (length == 0) {
        return std::unexpected(
            errs::Wrapf(w32::NewSystemError(GetLastError()), "GetModuleFileName"));
      }
      // A path that does not fit is cut and the buffer's full size returned, so only a smaller
      // length proves the path whole. Otherwise the buffer doubles, from 260 to 520 and on, and
      // the call is repeated.
      if (length < path.size()) {
        path.resize(length);
        return w32::WideToUtf8(path);
      }
      path.resize(path.size() * 2);
    }
  }

  std::optional<std::string> environmentValue(const std::string& name) override {
    return lookupEnvironmentVariable(name);
  }

  std::vector<std::string> environment() override {
    std::vector<std::string> entries;
    wchar_t* block = GetEnvironmentStringsW();
    // Without a block the list is empty, and the helper would get only its own variables.
    if (block == nullptr) return entries;
    // Each step passes one entry and its NUL; an empty entry marks the end of the block.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      entries.push_back(w32::WideToUtf8(entry));
    }
    FreeEnvironmentStringsW(block);
    return entries;
  }

  bool isRegularFile(const std::string& path) override {
    const DWORD attributes = GetFileAttributesW(w32::MustStringToUTF16(path).c_str());
    // A missing path and a folder both give false.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  std::string tempFolder() override { return temporaryFolder(); }
  std::int64_t processId() override { return GetCurrentProcessId(); }

  std::int64_t unixNanos() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  std::optional<std::uint32_t> jobLimitFlags() override {
    BOOL inJob = FALSE;
    // The null job handle asks about any job at all. A failed query counts as being in no job, so
    // the breakaway flag stays set.
    if (!IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) || !inJob) return std::nullopt;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Stops the build where the structure does not have its 64-bit layout.
    static_assert(sizeof(limits) == 144);
    // Here the null handle means the job of the calling process.
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                   sizeof(limits), nullptr)) {
      return std::nullopt;
    }
    return limits.BasicLimitInformation.LimitFlags;
  }

  Result<std::unique_ptr<helperProcess>> start(const helperCommand& command) override {
    // The program is named on its own as well as in the command line, so the system does not have
    // to split the line at spaces to find it. The quoted path becomes the helper's first argument.
    const std::wstring program = w32::MustStringToUTF16(command.path);
    std::wstring line = w32::MustStringToUTF16(internal::browser::QuoteArgument(command.path));
    // The block is wide text, so the start must add CREATE_UNICODE_ENVIRONMENT; without it the
    // system would read the block as ANSI.
    std::wstring block = environmentBlock(command.environment);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (command.hideWindow) {
      // The show value is ignored unless this flag is set.
      startup.dwFlags = STARTF_USESHOWWINDOW;
      startup.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets a buffer of its own.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                        command.creationFlags | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr,
                        &startup, &info)) {
      return std::unexpected(
          errs::Wrapf(w32::NewSystemError(GetLastError()), "start {}", command.path));
    }
    // The caller owns both returned handles. The thread's is not needed and is closed at once,
    // while the process's passes to the helper object.
    CloseHandle(info.hThread);
    return std::make_unique<windowsHelperProcess>(w32::UniqueKernelHandle(info.hProcess));
  }

  Result<std::optional<std::string>> readFile(const std::string& path) override {
    return readWholeFile(w32::MustStringToUTF16(path));
  }

  void removeFile(const std::string& path) override {
    // The result is ignored because the file often does not exist, as in the removal before the
    // start.
    DeleteFileW(w32::MustStringToUTF16(path).c_str());
  }

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

restartSystem& platformRestartSystem() {
  static windowsRestartSystem system;
  return system;
}

}  // namespace fenro::updater
