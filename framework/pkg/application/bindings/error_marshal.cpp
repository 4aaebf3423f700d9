/*
 * Turns errors into JSON text and chains marshallers, so that a later one answers where an earlier
 * one has nothing.
 */
#include "framework/pkg/application/bindings/error_marshal.hpp"

#include <utility>

#include "framework/pkg/application/bindings/call_error.hpp"

namespace fenro::application {

std::optional<std::string> defaultMarshalError(const Error& err) {
  // A call error whose record cannot be written gives nothing here, not "{}", so a fallback still
  // gets its turn.
  if (const auto* call = dynamic_cast<const CallError*>(&err.detail())) return call->JSON();
  return "{}";
}

ErrorMarshaler wrapErrorMarshaler(ErrorMarshaler primary, ErrorMarshaler fallback) {
  return [primary = std::move(primary),
          fallback = std::move(fallback)](const Error& err) -> std::optional<std::string> {
    if (primary) {
      if (std::optional<std::string> json = primary(err)) return json;
    }
    return fallback ? fallback(err) : std::nullopt;
  };
}

}  // namespace fenro::application
