#pragma once

// Error marshallers: what JSON a bound method's error carries to the page as the cause of its
// call error. A marshaller may have nothing for an error; a wrapped one then asks the one under it.

#include <functional>
#include <optional>
#include <string>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

// The JSON text for an error, or nothing.
using ErrorMarshaler = std::function<std::optional<std::string>(const Error&)>;

// The error's public fields as JSON: a call error's record, and {} for the framework's and the
// platform's errors, which keep their fields private. Nothing when the record cannot be written.
[[nodiscard]] std::optional<std::string> defaultMarshalError(const Error& err);

// `primary`'s JSON, or `fallback`'s when `primary` is absent or has none.
[[nodiscard]] ErrorMarshaler wrapErrorMarshaler(ErrorMarshaler primary, ErrorMarshaler fallback);

}  // namespace fenro::application
