#include "framework/pkg/w32/theme_windows.hpp"

#include <fmt/format.h>

#include "framework/pkg/w32/system_error.hpp"

namespace fenro::w32 {

namespace {

constexpr const wchar_t* kPersonalizeKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

Result<DWORD> readUserDWORD(const wchar_t* key, const wchar_t* name) {
  DWORD value = 0;
  DWORD bytes = sizeof(value);
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes);
  if (status != ERROR_SUCCESS) {
    return std::unexpected(NewSystemError(static_cast<std::uint32_t>(status)));
  }
  return value;
}

// A light-theme flag that reads 0 means dark.
bool readsDark(const wchar_t* name) {
  Result<DWORD> light = readUserDWORD(kPersonalizeKey, name);
  return light && *light == 0;
}

}  // namespace

bool IsCurrentlyDarkMode() {
  return readsDark(L"AppsUseLightTheme");
}

bool IsSystemCurrentlyDarkMode() {
  return readsDark(L"SystemUsesLightTheme");
}

std::string accentColorText(std::uint32_t value) {
  return fmt::format("rgb({},{},{})", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

Result<std::string> GetAccentColor() {
  Result<DWORD> value = readUserDWORD(L"Software\\Microsoft\\Windows\\DWM", L"AccentColor");
  if (!value) return std::unexpected(value.error());
  return accentColorText(*value);
}

}  // namespace fenro::w32
