#include <windows.h>

#include <string_view>

#include "framework/internal/operatingsystem/operatingsystem.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::internal::operatingsystem {

int ProcessID() {
  return static_cast<int>(GetCurrentProcessId());
}

namespace {

constexpr const wchar_t* currentVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// The registry call's failure as a system error, so that callers can match its code.
Error systemError(std::string_view what, LSTATUS code) {
  return errs::Wrapf(w32::NewSystemError(static_cast<std::uint32_t>(code)), "{}", what);
}

// A REG_SZ value, or the empty text when it is missing, of another type or unreadable.
std::string readString(const w32::UniqueRegKey& key, const wchar_t* name) {
  for (;;) {
    DWORD bytes = 0;
    if (w32::procRegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS) {
      return {};
    }
    std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LSTATUS status = w32::procRegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr,
                                                 buffer.data(), &bytes);
    // The value may have grown between the two calls.
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return {};
    buffer.resize(bytes / sizeof(wchar_t));
    while (!buffer.empty() && buffer.back() == L'\0') buffer.pop_back();
    return w32::WideToUtf8(buffer);
  }
}

// The system's marketing name ("Windows 10 Pro"). Wine has no winbrand.dll, and a missing library
// or procedure is an answer here, not a failure.
std::string brandingName() {
  const w32::UniqueModule module(
      LoadLibraryExW(L"winbrand.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!module) return {};
  using brandingFormatString = wchar_t*(WINAPI*)(const wchar_t*);
  const auto proc = reinterpret_cast<brandingFormatString>(
      reinterpret_cast<void*>(GetProcAddress(module.get(), "BrandingFormatString")));
  if (proc == nullptr) return {};
  const w32::UniqueGlobalMemory text(proc(L"%WINDOWS_LONG%"));
  if (!text) return {};
  return w32::WideToUtf8(static_cast<const wchar_t*>(text.get()));
}

}  // namespace

std::pair<OS, std::optional<Error>> readPlatformInfo(const wchar_t* keyPath) {
  HKEY raw = nullptr;
  const LSTATUS opened =
      w32::procRegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &raw);
  if (opened != ERROR_SUCCESS) {
    return {OS{}, systemError(fmt::format("opening HKLM\\{}", w32::WideToUtf8(keyPath)), opened)};
  }
  w32::UniqueRegKey key(raw);
  const versionValues values{
      .ProductName = readString(key, L"ProductName"),
      .CurrentBuildNumber = readString(key, L"CurrentBuildNumber"),
      .DisplayVersion = readString(key, L"DisplayVersion"),
      .ReleaseId = readString(key, L"ReleaseId"),
  };
  OS os = fromVersionValues(values, brandingName());
  if (const LSTATUS closed = w32::procRegCloseKey(key.release()); closed != ERROR_SUCCESS) {
    return {std::move(os),
            systemError(fmt::format("closing HKLM\\{}", w32::WideToUtf8(keyPath)), closed)};
  }
  return {std::move(os), std::nullopt};
}

std::pair<OS, std::optional<Error>> platformInfo() {
  return readPlatformInfo(currentVersionKey);
}

}  // namespace fenro::internal::operatingsystem
