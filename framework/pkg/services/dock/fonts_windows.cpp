#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "framework/pkg/services/dock/fonts.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::services::dock {

namespace {

// The installed fonts as the registry lists them: value names are the fonts' display names, the
// text data their file names (bare, in the root's font folder) or full paths.
class windowsFontRegistry final : public fontRegistry {
 public:
  std::optional<std::vector<std::pair<std::string, std::string>>> textValues(root where) override {
    HKEY rootKey = where == root::localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY raw = nullptr;
    if (w32::procRegOpenKeyExW(rootKey, w32::MustStringToUTF16(keyPath).c_str(), 0, KEY_READ,
                               &raw) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    const w32::UniqueRegKey key(raw);
    DWORD longestName = 0;
    DWORD longestData = 0;
    if (w32::procRegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, &longestName, &longestData, nullptr,
                                  nullptr) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> values;
    for (DWORD index = 0;; ++index) {
      std::wstring name(longestName + 1, L'\0');
      // Room for a terminating zero that the stored data may lack.
      std::wstring data(longestData / sizeof(wchar_t) + 2, L'\0');
      DWORD nameLength = static_cast<DWORD>(name.size());
      DWORD dataBytes = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
      DWORD type = 0;
      const LSTATUS status =
          w32::procRegEnumValueW(key.get(), index, name.data(), &nameLength, nullptr, &type,
                                 reinterpret_cast<BYTE*>(data.data()), &dataBytes);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status == ERROR_MORE_DATA) {
        // A longer value arrived meanwhile: read this index again with room for it.
        longestName = longestName * 2 + 256;
        longestData = longestData * 2 + 512;
        --index;
        continue;
      }
      if (status != ERROR_SUCCESS) break;
      if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
      name.resize(nameLength);
      data.resize(dataBytes / sizeof(wchar_t));
      values.emplace_back(w32::WideToUtf8(name), w32::UTF16PtrToString(data.c_str()));
    }
    return values;
  }
};

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

FontManager NewFontManager() {
  const std::filesystem::path system = std::filesystem::path(environment("windir")) / "Fonts";
  const std::filesystem::path user =
      std::filesystem::path(environment("localappdata")) / "Microsoft" / "Windows" / "Fonts";
  return FontManager({system.string(), user.string()}, std::make_shared<windowsFontRegistry>());
}

}  // namespace fenro::services::dock
