/*
 * Makes compiler type names readable and splits them into a dotted package and a type name. A scan
 * first finds the separators outside brackets; the last one divides package from name, and the
 * earlier ones become dots.
 */
#include "framework/pkg/application/bindings/type_name.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace fenro::application {

std::string demangledTypeName(const char* mangled) {
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  if (status != 0 || readable == nullptr) return mangled;
  std::string name(readable);
  // __cxa_demangle allocates the buffer with malloc, so it is copied and then released with free.
  std::free(readable);
  return name;
}

bool typePath::isGeneric() const {
  return name.find('<') != std::string::npos || package.find('<') != std::string::npos;
}

namespace {

// The positions of the "::" separators that are not inside template or function arguments.
std::vector<std::size_t> outerSeparators(std::string_view name) {
  std::vector<std::size_t> found;
  // Counts open brackets: in "ns::box<std::string>" only the "::" at 2 is found, and the name
  // stays "box<std::string>".
  int depth = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '<' || c == '(') {
      ++depth;
    } else if (c == '>' || c == ')') {
      --depth;
    } else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') {
      found.push_back(i);
      // Steps over the second colon, so it cannot start another match.
      ++i;
    }
  }
  return found;
}

}  // namespace

typePath splitTypeName(const std::string& demangled) {
  const std::vector<std::size_t> separators = outerSeparators(demangled);
  if (separators.empty()) return {.package = {}, .name = demangled};
  typePath path{.package = {}, .name = demangled.substr(separators.back() + 2)};
  std::size_t from = 0;
  // For "a::b::C" the separators are at 1 and 4: the loop adds "a.", the line after it adds "b",
  // and the name is "C".
  for (std::size_t i = 0; i + 1 < separators.size(); ++i) {
    path.package += demangled.substr(from, separators[i] - from) + ".";
    from = separators[i] + 2;
  }
  path.package += demangled.substr(from, separators.back() - from);
  return path;
}

}  // namespace fenro::application
