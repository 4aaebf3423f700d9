/*
 * Stands in for the real startup manager in tests: each override logs its name before it looks at
 * an injected error, so a refused call can be told from one that was never made.
 */
#pragma once

// A Manager that records every call, for the tests.

#include <optional>
#include <string>
#include <vector>

#include "desktop/internal/autostart/autostart.hpp"

namespace koravel::autostart::testing {

class recordingManager final : public Manager {
 public:
  std::vector<std::string> calls;
  std::vector<fenro::application::AutostartOptions> enabled;
  std::optional<Error> disableError;
  std::optional<Error> enableError;

  Result<> Disable() override {
    calls.push_back("Disable");
    if (disableError) return std::unexpected(*disableError);
    return {};
  }
  Result<> EnableWithOptions(const fenro::application::AutostartOptions& options) override {
    calls.push_back("EnableWithOptions");
    // Kept before enableError is looked at, so the options of a refused attempt can still be
    // inspected. Disable does not empty this list.
    enabled.push_back(options);
    if (enableError) return std::unexpected(*enableError);
    return {};
  }
  Result<bool> IsEnabled() override {
    calls.push_back("IsEnabled");
    return !enabled.empty();
  }
};

inline std::vector<std::string> entry(std::string profile) {
  return {"--autostart", "--profile", std::move(profile)};
}

}  // namespace koravel::autostart::testing
