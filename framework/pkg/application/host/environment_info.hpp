#pragma once

// What the application knows of the environment it runs in, as the environment manager gives it
// and the pages' system object reports it.

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/internal/operatingsystem/operatingsystem.hpp"

namespace fenro::application {

struct EnvironmentInfo {
  std::string OS;
  std::string Arch;
  bool Debug = false;
  internal::operatingsystem::OS OSInfo;
  std::map<std::string, nlohmann::json> PlatformInfo;
};

}  // namespace fenro::application
