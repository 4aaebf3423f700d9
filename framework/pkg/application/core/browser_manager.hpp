#pragma once

// Opens addresses and files in the programs the system associates with them.

#include <string>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

class BrowserManager {
 public:
  [[nodiscard]] Result<> OpenURL(const std::string& url) const;
  [[nodiscard]] Result<> OpenFile(const std::string& path) const;
};

}  // namespace fenro::application
