/*
 * Answers questions about the system by asking the platform at each call, without caching. Info
 * works before Run because it uses the platform's factory side, while dark mode and accent colour
 * need the running platform object and fall back without it.
 */
#include "framework/pkg/application/core/environment_manager.hpp"

#include "framework/internal/fileexplorer/fileexplorer.hpp"
#include "framework/pkg/application/core/app.hpp"

namespace fenro::application {

namespace {
constexpr const char* kDefaultAccentColor = "rgb(0,122,255)";
}

EnvironmentInfo EnvironmentManager::Info() const {
  EnvironmentInfo info{
      .OS = "windows", .Arch = "amd64", .Debug = false, .OSInfo = {}, .PlatformInfo = {}};
  application::platform& platform = app_.system();
  info.OSInfo = platform.probeOperatingSystem();
  info.PlatformInfo = platform.platformEnvironment(app_.options());
  return info;
}

bool EnvironmentManager::IsDarkMode() const {
  platformApp* platform = app_.impl();
  return platform != nullptr && platform->isDarkMode();
}

std::string EnvironmentManager::GetAccentColor() const {
  platformApp* platform = app_.impl();
  return platform != nullptr ? platform->getAccentColor() : kDefaultAccentColor;
}

Result<> EnvironmentManager::OpenFileManager(const std::string& path, bool selectFile) const {
  // The lambda holds its own copies of the arguments, so they stay valid even if the caller stops
  // waiting before it runs.
  return InvokeSyncWithError(app_, [path, selectFile] {
    return internal::fileexplorer::OpenFileManager(path, selectFile);
  });
}

}  // namespace fenro::application
