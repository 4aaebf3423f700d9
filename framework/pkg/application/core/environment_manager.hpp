#pragma once

// Facts about the environment the application runs in.

#include <string>

#include "framework/pkg/application/host/environment_info.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

class App;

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
