/*
 * Wraps the registry calls for keys under HKEY_CURRENT_USER and their text values, taking and
 * returning UTF-8. Names and data are converted to UTF-16 before each call, and a failing status
 * comes back as a system error. A missing value is an ordinary outcome for reading and deleting,
 * and isNotFound lets callers treat a missing key the same way.
 */
#include "framework/pkg/services/notifications/registry_windows.hpp"

#include <vector>

#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::services::notifications::registry {

namespace {

// Text that is not valid UTF-8 is refused, so a damaged name cannot end up addressing some other
// key or value.
Result<std::wstring> wide(const std::string& text) {
  return w32::StrictStringToWide(text, w32::InvalidUtf8::Refuse);
}

}  // namespace

Result<w32::UniqueRegKey> createKey(const std::string& path, REGSAM access) {
  Result<std::wstring> name = wide(path);
  if (!name) return std::unexpected(name.error());
  HKEY key = nullptr;
  // Opens the key when it exists and otherwise creates it together with missing parent keys. The
  // registry functions return their status directly, so GetLastError plays no part.
  const LSTATUS status = w32::procRegCreateKeyExW(HKEY_CURRENT_USER, name->c_str(), 0, nullptr, 0,
                                                  access, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return std::unexpected(w32::NewSystemError(status));
  return w32::UniqueRegKey(key);
}

Result<w32::UniqueRegKey> openKey(const std::string& path, REGSAM access) {
  Result<std::wstring> name = wide(path);
  if (!name) return std::unexpected(name.error());
  HKEY key = nullptr;
  const LSTATUS status = w32::procRegOpenKeyExW(HKEY_CURRENT_USER, name->c_str(), 0, access, &key);
  if (status != ERROR_SUCCESS) return std::unexpected(w32::NewSystemError(status));
  return w32::UniqueRegKey(key);
}

Result<std::optional<std::string>> readText(HKEY key, const std::string& name) {
  Result<std::wstring> valueName = wide(name);
  if (!valueName) return std::unexpected(valueName.error());
  // The value may grow between the two calls; read again until it fits.
  for (;;) {
    DWORD bytes = 0;
    // With no buffer the call only reports the size in bytes. The type filter makes a value that
    // is not REG_SZ an error instead of text.
    LSTATUS status = w32::procRegGetValueW(key, nullptr, valueName->c_str(), RRF_RT_REG_SZ, nullptr,
                                           nullptr, &bytes);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status != ERROR_SUCCESS) return std::unexpected(w32::NewSystemError(status));
    // The size is in bytes and the buffer in characters, with one to spare: 8 bytes give 5
    // characters, offered to the second call as 10 bytes.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1);
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    status = w32::procRegGetValueW(key, nullptr, valueName->c_str(), RRF_RT_REG_SZ, nullptr,
                                   buffer.data(), &size);
    if (status == ERROR_MORE_DATA) continue;
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status != ERROR_SUCCESS) return std::unexpected(w32::NewSystemError(status));
    // RegGetValueW guarantees a terminating null, so the view ends there and the spare characters
    // are not returned.
    return w32::WideToUtf8(std::wstring_view(buffer.data()));
  }
}

Result<> writeText(HKEY key, const std::string& name, const std::string& value) {
  Result<std::wstring> valueName = wide(name);
  if (!valueName) return std::unexpected(valueName.error());
  Result<std::wstring> data = wide(value);
  if (!data) return std::unexpected(data.error());
  // The byte count has to include the terminating null: "abc" is stored as (3 + 1) * 2 = 8 bytes.
  // A null name selects the key's default value.
  const LSTATUS status =
      w32::procRegSetValueExW(key, valueName->empty() ? nullptr : valueName->c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(data->c_str()),
                              static_cast<DWORD>((data->size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return std::unexpected(w32::NewSystemError(status));
  return {};
}

Result<> deleteValue(const std::string& path, const std::string& name) {
  auto key = openKey(path, KEY_SET_VALUE);
  // Without the key there is no value to delete, so that counts as done; other failures, such as
  // denied access, are reported.
  if (!key) return isNotFound(key.error()) ? Result<>() : Result<>(std::unexpected(key.error()));
  Result<std::wstring> valueName = wide(name);
  if (!valueName) return std::unexpected(valueName.error());
  const LSTATUS status = w32::procRegDeleteValueW(key->get(), valueName->c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    return std::unexpected(w32::NewSystemError(status));
  }
  return {};
}

bool isNotFound(const Error& err) {
  const w32::SystemError* system = w32::AsSystemError(err);
  return system != nullptr && system->Code() == ERROR_FILE_NOT_FOUND;
}

}  // namespace fenro::services::notifications::registry
