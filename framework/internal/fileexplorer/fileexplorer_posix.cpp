#include <cstdlib>

#include "framework/internal/fileexplorer/fileexplorer.hpp"

namespace fenro::internal::fileexplorer {

std::string environmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : "";
}

// The build host has no Windows file manager; there the package only runs under test, with a
// runner of the test's own.
void runFileManager(const std::string&, std::chrono::milliseconds) {}

}  // namespace fenro::internal::fileexplorer
