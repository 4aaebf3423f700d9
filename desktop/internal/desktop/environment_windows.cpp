#include <windows.h>
// shlobj.h needs the types of windows.h first.
#include <shlobj.h>

#include "desktop/internal/desktop/environment.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace koravel::desktop {

namespace {

// Bound at the first use: nothing loads shell32 before the program needs it.
fenro::w32::Proc<decltype(::SHGetKnownFolderPath)> boundSHGetKnownFolderPath{
    fenro::w32::modShell32, "SHGetKnownFolderPath"};

std::optional<std::string> windowsVariable(std::string_view name) {
  const std::wstring wide = fenro::w32::MustStringToUTF16(name);
  const DWORD size = fenro::w32::procGetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = fenro::w32::procGetEnvironmentVariableW(wide.c_str(), value.data(), size);
  if (length >= size) return std::nullopt;
  value.resize(length);
  return fenro::w32::WideToUtf8(value);
}

fenro::Result<std::filesystem::path> windowsRoamingFolder() {
  PWSTR folder = nullptr;
  const HRESULT result = boundSHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  std::filesystem::path path;
  if (SUCCEEDED(result)) path = folder;
  // The folder's memory is the caller's even when the call fails.
  fenro::w32::procCoTaskMemFree(folder);
  if (FAILED(result)) {
    return std::unexpected(fenro::w32::NewSystemError(static_cast<std::uint32_t>(result)));
  }
  return path;
}

}  // namespace

processEnvironment systemEnvironment() {
  return {.variable = windowsVariable, .roamingFolder = windowsRoamingFolder};
}

}  // namespace koravel::desktop
