#pragma once

// The settings profile: the folder that holds "settings.json", the "logs" folder and the "webview"
// folder of one client, and the single-instance id that keeps one process per profile.
//
//   Result<std::filesystem::path> dir = profileDirectory(options.profile, env.roamingFolder);
//   const std::string settings = settingsPath(*dir);
//   const std::string id = singleInstanceID(settings);

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace koravel::desktop {

inline constexpr std::string_view kProfileFolder = "Koravel";
inline constexpr std::string_view kSettingsFile = "settings.json";
inline constexpr std::string_view kWebviewFolder = "webview";
// The product's reverse-domain identifier; single-instance ids begin with it and a point.
inline constexpr std::string_view kApplicationID = "com.koravel.desktop";

// `option` (the profile option), or "Koravel" in the roaming folder when it is empty; made
// absolute against the working directory and without "." or ".." steps or a trailing separator,
// so that every way of naming one folder gives the same settings path.
[[nodiscard]] fenro::Result<std::filesystem::path> profileDirectory(
    std::string_view option, const std::function<fenro::Result<std::filesystem::path>()>& roaming);

// The settings file of a profile, in UTF-8.
[[nodiscard]] std::string settingsPath(const std::filesystem::path& profile);
// The WebView2 user-data folder beside the settings file, in UTF-8.
[[nodiscard]] std::string webviewFolder(std::string_view settingsPath);

// kApplicationID, ".", and the first 8 bytes of the SHA-256 digest of the path's UTF-8 bytes as 16
// lowercase hexadecimal digits.
[[nodiscard]] std::string singleInstanceID(std::string_view settingsPath);

// Paths in UTF-8, whatever the platform's own encoding of a path.
[[nodiscard]] std::filesystem::path pathFromUTF8(std::string_view text);
[[nodiscard]] std::string utf8Of(const std::filesystem::path& path);

}  // namespace koravel::desktop
