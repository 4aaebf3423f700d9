/*
 * Keeps a per-user autostart entry in the registry, as a REG_SZ value whose text is a command
 * line. An entry is recognised by the executable its command line starts, not by its name, so find
 * scans the values of the key and compares each one's program with the path from the executable
 * callback. enable, disable and status all build on find, and an entry with an empty Name stands
 * for "not registered". No result is cached between calls, so changes made by other programs are
 * seen the next time.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "framework/internal/autostart/autostart.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::internal::autostart {

namespace {

// Registry functions return their error code directly, so it is taken from the return value and
// not from GetLastError.
Error statusError(LSTATUS status) {
  return w32::NewSystemError(static_cast<std::uint32_t>(status));
}

std::wstring wide(std::string_view text) {
  return w32::MustStringToUTF16(text);
}

// The path of a handle's file as the system resolves it, without the "\\?\" form it answers in.
std::optional<std::wstring> finalPath(HANDLE file) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::nullopt;
    // On success the length leaves out the terminating NUL, so it is smaller than the buffer. When
    // the buffer is too small the call returns the size it needs, and the loop retries with that.
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length + 1);
  }
  constexpr std::wstring_view unc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view local = L"\\\\?\\";
  // The UNC prefix has to be tested first, because it also starts with the local one.
  // \\?\UNC\server\share becomes \\server\share, while \\?\C:\a becomes C:\a.
  if (buffer.starts_with(unc)) return L"\\\\" + buffer.substr(unc.size());
  if (buffer.starts_with(local)) return buffer.substr(local.size());
  return buffer;
}

// Only the program part of the command line counts, so an entry with other arguments still
// matches. A blank command line yields an empty path, which differs from any real executable path.
bool sameExecutable(std::string_view commandLine, std::string_view executable) {
  const std::wstring found = wide(parseWindowsCommandExe(commandLine));
  const std::wstring own = wide(executable);
  // Ordinal and case-blind, as the file system compares names.
  return CompareStringOrdinal(found.c_str(), static_cast<int>(found.size()), own.c_str(),
                              static_cast<int>(own.size()), TRUE) == CSTR_EQUAL;
}

// A REG_SZ value's text; none for a value of another type.
Result<std::optional<std::string>> readText(HKEY key, const std::wstring& name) {
  // The first query asks for type and size, the second fetches the data. Another process may
  // change the value between them, so the type is checked after both and a grown value starts the
  // loop again.
  for (;;) {
    DWORD type = 0;
    DWORD bytes = 0;
    LSTATUS status = w32::procRegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes);
    if (status != ERROR_SUCCESS) return std::unexpected(statusError(status));
    if (type != REG_SZ) return std::optional<std::string>();
    // The size is in bytes and the buffer in UTF-16 units. The extra unit stays zero when the data
    // fills the rest without a terminator.
    std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    status = w32::procRegQueryValueExW(key, name.c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    if (status == ERROR_MORE_DATA) continue;  // it grew in between
    if (status != ERROR_SUCCESS) return std::unexpected(statusError(status));
    if (type != REG_SZ) return std::optional<std::string>();
    // The data need not end in a NUL; the buffer's spare unit does.
    return std::optional(w32::UTF16PtrToString(buffer.c_str()));
  }
}

// Collects the names before any data is read. An index can shift when values are added or removed
// during the enumeration, so the list is a snapshot and a name in it may be gone by the time it is
// read.
Result<std::vector<std::wstring>> valueNames(HKEY key) {
  DWORD count = 0;
  DWORD longest = 0;
  LSTATUS status = w32::procRegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, &count, &longest, nullptr, nullptr, nullptr);
  if (status != ERROR_SUCCESS) return std::unexpected(statusError(status));
  std::vector<std::wstring> names;
  for (DWORD index = 0;; ++index) {
    // The reported longest length leaves out the terminating NUL, hence the extra unit.
    // RegEnumValueW overwrites length, so it is set afresh for every call.
    std::wstring name(longest + 1, L'\0');
    DWORD length = static_cast<DWORD>(name.size());
    status = w32::procRegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr,
                                    nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status == ERROR_MORE_DATA) {
      // A longer name was added meanwhile: look again with room for it.
      longest = longest * 2 + 256;
      // Cancels the loop's increment so the same index is read again. At index 0 the unsigned
      // value wraps round and the increment brings it back to 0.
      --index;
      continue;
    }
    if (status != ERROR_SUCCESS) return std::unexpected(statusError(status));
    name.resize(length);
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

// The path of the running program, with links resolved where the file can be opened, so that a
// later comparison sees the same spelling.
Result<std::string> resolvedExecutable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return std::unexpected(
          errs::Wrapf(w32::NewSystemError(GetLastError()), "autostart: get executable path"));
    }
    // A truncated path is reported as the full buffer size, so only a smaller length proves that
    // it fitted. Otherwise the buffer doubles, from 260 to 520 units and so on.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Access 0 asks for neither reading nor writing, which is enough to query the path, and the
  // sharing flags let others keep using the file.
  HANDLE opened =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  // Without a handle the path stays as the loader gave it.
  if (opened != INVALID_HANDLE_VALUE) {
    const w32::UniqueKernelHandle file(opened);
    if (auto resolved = finalPath(file.get())) path = std::move(*resolved);
  }
  return w32::WideToUtf8(path);
}

windowsAutostart::windowsAutostart(std::string appName,
                                   std::function<Result<std::string>()> executable,
                                   std::string subKey)
    : appName_(std::move(appName)),
      executable_(std::move(executable)),
      registrySubKey_(std::move(subKey)) {}

// Returns the first value, in enumeration order, that starts this executable. A missing key and a
// key without a match both give an empty entry and no error; failing to open or list the key is an
// error.
Result<windowsAutostart::entry> windowsAutostart::find() {
  auto executable = executable_();
  if (!executable) return std::unexpected(std::move(executable.error()));
  HKEY raw = nullptr;
  const LSTATUS opened = w32::procRegOpenKeyExW(HKEY_CURRENT_USER, wide(registrySubKey_).c_str(), 0,
                                                KEY_QUERY_VALUE, &raw);
  if (opened == ERROR_FILE_NOT_FOUND) return entry{};
  if (opened != ERROR_SUCCESS) {
    return std::unexpected(errs::Wrapf(statusError(opened), "autostart: open registry key"));
  }
  const w32::UniqueRegKey key(raw);
  auto names = valueNames(key.get());
  if (!names) {
    return std::unexpected(errs::Wrapf(names.error(), "autostart: list registry values"));
  }
  for (const auto& name : *names) {
    auto data = readText(key.get(), name);
    // A value removed or changed meanwhile, or one that is not text, is not ours.
    if (!data || !*data) continue;
    if (sameExecutable(**data, *executable)) {
      return entry{.Name = w32::WideToUtf8(name), .Data = std::move(**data)};
    }
  }
  return entry{};
}

// Validation and the executable lookup come before the key is created, so a failure in either
// leaves the registry untouched.
Result<> windowsAutostart::enable(std::string_view identifier,
                                  const std::vector<std::string>& arguments) {
  if (auto valid = validateAutostartIdentifier(identifier); !valid) return valid;
  auto executable = executable_();
  if (!executable) return std::unexpected(std::move(executable.error()));
  const std::string name = identifier.empty() ? autostartSlug(appName_) : std::string(identifier);
  const std::wstring commandLine = wide(autostartCommandLine(*executable, arguments));

  HKEY raw = nullptr;
  const LSTATUS opened =
      w32::procRegCreateKeyExW(HKEY_CURRENT_USER, wide(registrySubKey_).c_str(), 0, nullptr, 0,
                               KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &raw, nullptr);
  if (opened != ERROR_SUCCESS) {
    return std::unexpected(errs::Wrapf(statusError(opened), "autostart: open registry key"));
  }
  const w32::UniqueRegKey key(raw);
  // An earlier registration of this executable under another name goes, so only one remains.
  if (auto existing = find(); existing && !existing->Name.empty() && existing->Name != name) {
    w32::procRegDeleteValueW(key.get(), wide(existing->Name).c_str());
  }
  // The size is in bytes and includes the terminating NUL: C:\k.exe has 8 characters and is
  // written as 18 bytes.
  const LSTATUS written = w32::procRegSetValueExW(
      key.get(), wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(commandLine.c_str()),
      static_cast<DWORD>((commandLine.size() + 1) * sizeof(wchar_t)));
  if (written != ERROR_SUCCESS) {
    return std::unexpected(errs::Wrapf(statusError(written), "autostart: write registry value"));
  }
  return {};
}

// Removes the entry by the name find reports, so it works whatever identifier enable was given.
// The key or the value may disappear after the lookup; both cases count as success, because the
// entry is gone either way.
Result<> windowsAutostart::disable() {
  auto found = find();
  if (!found) return std::unexpected(std::move(found.error()));
  if (found->Name.empty()) return {};
  HKEY raw = nullptr;
  const LSTATUS opened = w32::procRegOpenKeyExW(HKEY_CURRENT_USER, wide(registrySubKey_).c_str(), 0,
                                                KEY_SET_VALUE, &raw);
  if (opened == ERROR_FILE_NOT_FOUND) return {};
  if (opened != ERROR_SUCCESS) {
    return std::unexpected(errs::Wrapf(statusError(opened), "autostart: open registry key"));
  }
  const w32::UniqueRegKey key(raw);
  const LSTATUS deleted = w32::procRegDeleteValueW(key.get(), wide(found->Name).c_str());
  if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) {
    return std::unexpected(errs::Wrapf(statusError(deleted), "autostart: delete registry value"));
  }
  return {};
}

// Reports what the registry holds now; a default status means not enabled.
Result<AutostartStatus> windowsAutostart::status() {
  auto found = find();
  if (!found) return std::unexpected(std::move(found.error()));
  if (found->Name.empty()) return AutostartStatus{};
  return enabledStatus(registrySubKey_, found->Name);
}

}  // namespace fenro::internal::autostart
