/*
 * Joins raw version values into one record and turns a record into log attributes; both work on
 * their arguments alone and ask the system nothing.
 */
#include "framework/internal/operatingsystem/operatingsystem.hpp"

#include <fmt/format.h>

namespace fenro::internal::operatingsystem {

std::vector<std::pair<std::string, std::string>> OS::AsLogSlice() const {
  std::vector<std::pair<std::string, std::string>> slice;
  // Pointers to the fields, so the list copies no text; its order is the order of the result.
  for (const auto& [key, value] :
       {std::pair{"ID", &ID}, {"Name", &Name}, {"Version", &Version}, {"Branding", &Branding}}) {
    if (!value->empty()) slice.emplace_back(key, *value);
  }
  return slice;
}

OS fromVersionValues(const versionValues& values, std::string branding) {
  std::string version = values.ReleaseId;
  if (!values.CurrentBuildNumber.empty()) {
    // A blank only between two parts: "2009" and "19045" give "2009 (Build: 19045)", "22631" alone
    // "(Build: 22631)".
    if (!version.empty()) version += ' ';
    version += fmt::format("(Build: {})", values.CurrentBuildNumber);
  }
  return OS{
      // Systems before the display version named their release by its id alone.
      .ID = values.DisplayVersion.empty() ? values.ReleaseId : values.DisplayVersion,
      .Name = values.ProductName,
      .Version = std::move(version),
      .Branding = std::move(branding),
  };
}

}  // namespace fenro::internal::operatingsystem
