#pragma once

// The names of C++ types as bound service methods and services are known by: the compiler's type
// name made readable, and split into the namespace a type lives in and its own name.

#include <string>
#include <typeinfo>

namespace fenro::application {

// The readable form of a mangled type name ("fenro::application::greeter"); the mangled text when
// it cannot be demangled.
[[nodiscard]] std::string demangledTypeName(const char* mangled);

// A type as bound methods name it: the namespaces it lives in joined by "." (empty for the global
// namespace) and its own name as written, template arguments included.
struct typePath {
  std::string package;
  std::string name;

  // A class template's instance ("box<int>"), or a type inside one.
  [[nodiscard]] bool isGeneric() const;
};

// Splits a demangled name at its last "::" outside template arguments.
[[nodiscard]] typePath splitTypeName(const std::string& demangled);

template <class T>
[[nodiscard]] typePath typePathOf() {
  return splitTypeName(demangledTypeName(typeid(T).name()));
}

}  // namespace fenro::application
