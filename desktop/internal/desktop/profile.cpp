/*
 * Settles the profile folder and derives from it the settings file, the webview's folder and the
 * single-instance ID. Text turns into paths and back through the two UTF-8 converters, so names
 * don't depend on the system's narrow encoding. The webview folder and the ID both start from the
 * settings path.
 */
#include "desktop/internal/desktop/profile.hpp"

#include <fmt/format.h>

#include <span>
#include <system_error>

#include "framework/internal/crypto/crypto.hpp"

namespace koravel::desktop {

std::filesystem::path pathFromUTF8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fenro::Result<std::filesystem::path> profileDirectory(
    std::string_view option, const std::function<fenro::Result<std::filesystem::path>()>& roaming) {
  std::filesystem::path dir = pathFromUTF8(option);
  // The roaming folder is asked for only when no option is given, so its failure can't affect an
  // explicit profile.
  if (option.empty()) {
    fenro::Result<std::filesystem::path> folder = roaming();
    if (!folder) return std::unexpected(folder.error());
    dir = *folder / pathFromUTF8(kProfileFolder);
  }
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  if (ec) {
    return std::unexpected(
        fenro::errs::Errorf("profile path {}: {}", fenro::errs::Quote(utf8Of(dir)), ec.message()));
  }
  // Works on the text alone, so the folder need not exist yet.
  absolute = absolute.lexically_normal();
  // "C:\Koravel\" keeps its separator through normalising; the folder's name does not need it.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return absolute;
}

std::string settingsPath(const std::filesystem::path& profile) {
  return utf8Of(profile / pathFromUTF8(kSettingsFile));
}

std::string webviewFolder(std::string_view settingsPath) {
  return utf8Of(pathFromUTF8(settingsPath).parent_path() / pathFromUTF8(kWebviewFolder));
}

// The path's bytes are hashed as they stand, so another spelling of the same path gives another
// ID. The first 8 digest bytes become 16 hex digits.
std::string singleInstanceID(std::string_view settingsPath) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(settingsPath.data());
  const fenro::internal::crypto::SHA256Digest digest =
      fenro::internal::crypto::SHA256(std::span(bytes, settingsPath.size()));
  std::string id = fmt::format("{}.", kApplicationID);
  for (std::size_t i = 0; i < 8; ++i) id += fmt::format("{:02x}", digest[i]);
  return id;
}

}  // namespace koravel::desktop
