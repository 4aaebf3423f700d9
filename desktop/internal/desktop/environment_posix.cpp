/*
 * Answers the two start-up reads from the POSIX environment: a variable through getenv, and the
 * settings folder from XDG_CONFIG_HOME or, failing that, .config under HOME.
 */
#include <cstdlib>

#include "desktop/internal/desktop/environment.hpp"

namespace koravel::desktop {

namespace {

std::optional<std::string> posixVariable(std::string_view name) {
  // getenv needs a terminated string, which a view does not promise, hence the copy.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The user's configuration folder, which stands in for the roaming folder off Windows.
fenro::Result<std::filesystem::path> posixRoamingFolder() {
  // An empty value counts as unset here, while posixVariable returns it as an empty string.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') {
    return std::filesystem::path(config);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".config";
  }
  return std::unexpected(fenro::Error("neither $XDG_CONFIG_HOME nor $HOME are defined"));
}

}  // namespace

processEnvironment systemEnvironment() {
  return {.variable = posixVariable, .roamingFolder = posixRoamingFolder};
}

}  // namespace koravel::desktop
