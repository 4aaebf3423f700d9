#pragma once

// What start-up reads from the process and the user's account: environment variables and the
// user's roaming application-data folder. Tests give their own.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace koravel::desktop {

struct processEnvironment {
  // The variable's value; none when it is not set.
  std::function<std::optional<std::string>(std::string_view name)> variable;
  // The folder where a user's settings roam with the account.
  std::function<fenro::Result<std::filesystem::path>()> roamingFolder;
};

// The running process's own (the Windows calls on Windows, so that values are read as Unicode).
[[nodiscard]] processEnvironment systemEnvironment();

}  // namespace koravel::desktop
