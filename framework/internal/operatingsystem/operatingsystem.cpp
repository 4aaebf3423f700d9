#include "framework/internal/operatingsystem/operatingsystem.hpp"

#include <fmt/format.h>

namespace fenro::internal::operatingsystem {

std::vector<std::pair<std::string, std::string>> OS::AsLogSlice() const {
  return {{"ID", ID}, {"Name", Name}, {"Version", Version}, {"Branding", Branding}};
}

OS fromVersionValues(const versionValues& values, std::string branding) {
  return OS{
      .ID = values.DisplayVersion,
      .Name = values.ProductName,
      .Version = fmt::format("{} (Build: {})", values.ReleaseId, values.CurrentBuildNumber),
      .Branding = std::move(branding),
  };
}

}  // namespace fenro::internal::operatingsystem
