/*
 * Turns Win32 calls for copying, reading, writing and listing files, and for reading the
 * environment, into plain values and Results. The functions share no state. Most failures go
 * through systemFailure, which names the operation and the path, and owning wrappers close the
 * handles on each way out. A missing file or variable is reported as no value rather than as an
 * error.
 */
#include "framework/pkg/updater/windows_files_windows.hpp"

#include <algorithm>

#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::updater {
namespace {

// FindFirstFileW's handle is closed by FindClose, not CloseHandle.
struct findClose {
  void operator()(HANDLE find) const { FindClose(find); }
};

// A search that cannot start gives an empty list whatever the cause, so a missing folder looks
// like an empty one. Names sort by character code, which puts "B" before "a".
std::vector<std::wstring> findNames(const std::wstring& pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data{};
  HANDLE first = FindFirstFileW(pattern.c_str(), &data);
  if (first == INVALID_HANDLE_VALUE) return names;
  const w32::uniqueHandle<HANDLE, findClose> find(first);
  // FindFirstFileW has already filled in the first entry, so it is handled before the next one is
  // asked for.
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find.get(), &data));
  std::sort(names.begin(), names.end());
  return names;
}

Result<> flushFile(const std::wstring& path) {
  // FlushFileBuffers needs a handle with write access, though nothing is written here. Share mode
  // 0 makes the open fail while another handle has the file open for access.
  w32::UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    (void)file.release();
    return std::unexpected(systemFailure("open", path, GetLastError()));
  }
  if (!FlushFileBuffers(file.get())) {
    return std::unexpected(systemFailure("flush", path, GetLastError()));
  }
  return {};
}

}  // namespace

// The caller passes the code in, read straight after the failed call, before later calls can
// overwrite the thread's last error.
Error systemFailure(std::string_view op, const std::wstring& path, DWORD code) {
  return errs::Wrapf(w32::NewSystemError(code), "{} {}", op, w32::WideToUtf8(path));
}

Result<> writeAll(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    // The cap of 1 MiB keeps the length within a DWORD: 2.5 MiB goes out as 1, 1 and 0.5.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
    // A write that succeeds with zero bytes counts as a failure, or the loop would never end.
    if (!WriteFile(file, text.data(), chunk, &written, nullptr) || written == 0) {
      return std::unexpected(errs::Wrapf(w32::NewSystemError(GetLastError()), "write"));
    }
    text.remove_prefix(written);
  }
  return {};
}

std::vector<std::wstring> folderEntries(const std::wstring& folder) {
  return findNames(folder + L"\\*");
}

std::vector<std::wstring> matchingEntries(const std::wstring& pattern) {
  return findNames(pattern);
}

Result<> copyFlushed(const std::wstring& from, const std::wstring& to) {
  // FALSE lets the copy replace an existing target.
  if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) {
    return std::unexpected(systemFailure("copy", from, GetLastError()));
  }
  // A read-only copy (the source's attribute came along) cannot be opened for the flush.
  const DWORD attributes = GetFileAttributesW(to.c_str());
  const bool readOnly =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly) SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  Result<> flushed = flushFile(to);
  if (!flushed) {
    // Works for a read-only source too, because the attribute was cleared above; DeleteFileW
    // refuses read-only files.
    DeleteFileW(to.c_str());
    return flushed;
  }
  if (readOnly) SetFileAttributesW(to.c_str(), attributes);
  return {};
}

std::optional<std::string> lookupEnvironmentVariable(const std::string& name) {
  const std::wstring wide = w32::MustStringToUTF16(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // An empty variable also returns length 0, so a not-found code left over from an earlier call
    // would make it look unset.
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // When the value fits, the length excludes the terminator; when it does not, it is the size
    // needed including it. A value of 300 characters first returns 301, and the second call
    // returns 300, which is below 301. Looping also covers a value that grows between calls.
    if (length < value.size()) {
      value.resize(length);
      return w32::WideToUtf8(value);
    }
    value.resize(length);
  }
}

std::string environmentVariable(const std::string& name) {
  return lookupEnvironmentVariable(name).value_or("");
}

std::string temporaryFolder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
  // Trimming stops at three characters so that a root such as "C:\" keeps its separator; "C:"
  // alone means the drive's current folder.
  std::wstring folder(buffer, length);
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return w32::WideToUtf8(folder);
}

Result<std::optional<std::string>> readWholeFile(const std::wstring& path) {
  // Full sharing lets the file be read while others hold it open for writing or deletion.
  w32::UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    (void)file.release();
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return std::unexpected(systemFailure("open", path, code));
  }
  std::string content;
  char buffer[4096];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr)) {
      return std::unexpected(systemFailure("read", path, GetLastError()));
    }
    // A successful read of zero bytes marks the end, so an existing empty file gives an empty
    // string, not the missing value above.
    if (read == 0) return content;
    content.append(buffer, read);
  }
}

}  // namespace fenro::updater
