#pragma once

// Pieces shared by the JSON and text handlers.

#include <string>
#include <string_view>

#include "framework/pkg/logging/value.hpp"

namespace fenro::logging::detail {

// `text` as a JSON string literal. Bytes that are not valid UTF-8 become U+FFFD, so a line is
// always valid UTF-8 whatever the caller passed in.
void AppendQuoted(std::string& out, std::string_view text);
// A JSON number, or "NaN", "+Inf", "-Inf", which JSON numbers cannot hold (text in JSON).
void AppendDouble(std::string& out, double x, bool quote_non_finite);

}  // namespace fenro::logging::detail
