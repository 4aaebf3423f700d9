#include "desktop/internal/diagnostics/file_system.hpp"

namespace koravel::diagnostics {

namespace {

bool isSeparator(char c) {
  // Windows takes either; elsewhere a backslash is part of a name.
  return c == kPathSeparator || c == '/';
}

}  // namespace

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && !isSeparator(path.back())) path += kPathSeparator;
  path += name;
  return path;
}

}  // namespace koravel::diagnostics
