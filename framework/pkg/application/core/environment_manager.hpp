#pragma once

// Facts about the environment the application runs in.

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/internal/operatingsystem/operatingsystem.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

class App;

struct EnvironmentInfo {
  std::string OS;
  std::string Arch;
  bool Debug = false;
  internal::operatingsystem::OS OSInfo;
  std::map<std::string, nlohmann::json> PlatformInfo;
};

class EnvironmentManager {
 public:
  explicit EnvironmentManager(App& app) : app_(app) {}

  [[nodiscard]] EnvironmentInfo Info() const;
  // False before Run.
  [[nodiscard]] bool IsDarkMode() const;
  // The system's default accent before Run.
  [[nodiscard]] std::string GetAccentColor() const;
  [[nodiscard]] bool HasFocusFollowsMouse() const { return false; }
  // Runs the file manager on the main thread and waits for it (at most ten seconds).
  [[nodiscard]] Result<> OpenFileManager(const std::string& path, bool selectFile) const;

 private:
  App& app_;
};

}  // namespace fenro::application
