#pragma once

// Start with Windows: the "Start Koravel when I sign in to Windows" setting as the framework's
// start-with-Windows entry. The entry starts this program with "--autostart" and the profile in
// use, so a sign-in start reads the same settings and knows it is automatic.
//
//   autostart::FrameworkManager manager(app.Autostart);
//   if (Result<> r = autostart::Set(manager, cfg.StartWithWindows, settingsPath); !r) ...

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/application/core/autostart_manager.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace koravel::autostart {

using fenro::Error;
using fenro::Result;

inline constexpr std::string_view kIdentifier = "Koravel";
// Longer command lines are not run at sign-in; counted in UTF-16 units.
inline constexpr std::size_t kMaxCommandLine = 260;

// What Set needs of the framework's start-with-Windows manager.
class Manager {
 public:
  virtual ~Manager() = default;
  [[nodiscard]] virtual Result<> Disable() = 0;
  [[nodiscard]] virtual Result<> EnableWithOptions(
      const fenro::application::AutostartOptions& options) = 0;
  [[nodiscard]] virtual Result<bool> IsEnabled() = 0;
};

// The application's own manager behind Manager.
class FrameworkManager final : public Manager {
 public:
  explicit FrameworkManager(fenro::application::AutostartManager& manager) : manager_(manager) {}
  [[nodiscard]] Result<> Disable() override { return manager_.Disable(); }
  [[nodiscard]] Result<> EnableWithOptions(
      const fenro::application::AutostartOptions& options) override {
    return manager_.EnableWithOptions(options);
  }
  [[nodiscard]] Result<bool> IsEnabled() override { return manager_.IsEnabled(); }

 private:
  fenro::application::AutostartManager& manager_;
};

// Removes the entry when not wanted; otherwise writes it for the profile that holds
// `settingsPath`, after checking that the command line is short enough to run.
[[nodiscard]] Result<> Set(Manager& manager, bool wanted, std::string_view settingsPath);
// The same with the program's path taken from `executable` (tests give their own).
[[nodiscard]] Result<> Set(Manager& manager, bool wanted, std::string_view settingsPath,
                           const std::function<Result<std::string>()>& executable);

// The arguments of the entry: "--autostart", "--profile" and the settings file's folder, made
// absolute.
[[nodiscard]] Result<std::vector<std::string>> entryArguments(std::string_view settingsPath);

// Whether the command line of `executable` and `arguments`, each quoted as the framework writes
// it, fits kMaxCommandLine.
[[nodiscard]] Result<> validateCommand(std::string_view executable,
                                       const std::vector<std::string>& arguments);

// The running program, symbolic links resolved where that works.
[[nodiscard]] Result<std::string> ownExecutable();

}  // namespace koravel::autostart
