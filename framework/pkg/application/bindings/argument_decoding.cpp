#include "framework/pkg/application/bindings/argument_decoding.hpp"

namespace fenro::application::detail {

namespace {

// The JSON text of a value as an error quotes it: short, never the whole of a large argument.
std::string shown(const nlohmann::json& value) {
  if (value.is_number()) return value.dump();
  return std::string("a JSON ") + value.type_name();
}

}  // namespace

Error cannotRead(const nlohmann::json& value, const std::string& type) {
  return errs::Errorf("cannot read {} as {}", shown(value), type);
}

Error outOfRange(const nlohmann::json& value, const std::string& type) {
  return errs::Errorf("number {} does not fit {}", value.dump(), type);
}

}  // namespace fenro::application::detail
