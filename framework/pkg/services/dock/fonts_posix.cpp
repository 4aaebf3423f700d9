#include <cstdlib>
#include <filesystem>

#include "framework/pkg/services/dock/fonts.hpp"

namespace fenro::services::dock {

// The folders as on Windows (where the variables name them); the host has no font registry.
FontManager NewFontManager() {
  auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  const std::filesystem::path system = std::filesystem::path(env("windir")) / "Fonts";
  const std::filesystem::path user =
      std::filesystem::path(env("localappdata")) / "Microsoft" / "Windows" / "Fonts";
  return FontManager({system.string(), user.string()}, nullptr);
}

}  // namespace fenro::services::dock
