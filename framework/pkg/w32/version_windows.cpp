/*
 * Takes the version numbers from RtlGetVersion and the display text from the registry. Failing to
 * get the numbers is an error, while a missing text just leaves that field empty.
 */
#include <windows.h>

#include <charconv>
#include <string>

#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "framework/pkg/w32/version.hpp"

namespace fenro::w32 {

namespace {

// A REG_SZ value of the current-version key; empty when it is missing or of another type.
std::string readText(HKEY key, const wchar_t* name) {
  // With no buffer the first call reports the size in bytes, and the second one fetches the text.
  DWORD bytes = 0;
  if (procRegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return {};
  }
  // One spare unit keeps the text terminated. "22H2" with its terminator takes 10 bytes, which
  // gives 6 units.
  std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (procRegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes) !=
      ERROR_SUCCESS) {
    return {};
  }
  // Reading up to the first null drops the terminator and the spare unit.
  return UTF16PtrToString(buffer.c_str());
}

}  // namespace

Result<WindowsVersionInfo> GetWindowsVersionInfo() {
  OSVERSIONINFOW info{};
  // The call reads the size to learn which form of the record it may fill, so it is set first.
  info.dwOSVersionInfoSize = sizeof(info);
  // RtlGetVersion answers with an NTSTATUS: 0 is success.
  if (const LONG status = procRtlGetVersion(&info); status != 0) {
    return std::unexpected(
        errs::Wrapf(NewSystemError(static_cast<std::uint32_t>(status)), "RtlGetVersion failed"));
  }
  WindowsVersionInfo version{
      .Major = info.dwMajorVersion,
      .Minor = info.dwMinorVersion,
      .Build = info.dwBuildNumber,
  };
  HKEY raw = nullptr;
  if (procRegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                        KEY_QUERY_VALUE, &raw) == ERROR_SUCCESS) {
    // The owner takes the key only after a successful open and closes it at the end of this block.
    const UniqueRegKey key(raw);
    version.DisplayVersion = readText(key.get(), L"DisplayVersion");
  }
  return version;
}

}  // namespace fenro::w32
