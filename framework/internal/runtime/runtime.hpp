#pragma once

// The bootstrap script every page of a window receives after each completed navigation.

#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace fenro::internal::runtime {

// The script text with the platform application's flags (flag name -> JSON value). Flags that
// cannot be written as JSON are left out; the rest of the script stays.
[[nodiscard]] std::string Core(const std::map<std::string, nlohmann::json>& flags);

}  // namespace fenro::internal::runtime
