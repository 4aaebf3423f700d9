/*
 * Appends strings and doubles to a line being built, leaving JSON escaping to nlohmann::json and
 * finite numbers to fmt.
 */
#include "framework/pkg/logging/encode.hpp"

#include <fmt/format.h>

#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>

namespace fenro::logging::detail {

void AppendQuoted(std::string& out, std::string_view text) {
  // The replace handler matters: the default one throws on invalid UTF-8.
  out += nlohmann::json(std::string(text))
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void AppendDouble(std::string& out, double x, bool quote_non_finite) {
  if (std::isfinite(x)) {
    fmt::format_to(std::back_inserter(out), "{}", x);
    return;
  }
  // NaN is tested first, since NaN > 0 is false and would give "-Inf".
  const char* name = std::isnan(x) ? "NaN" : x > 0 ? "+Inf" : "-Inf";
  if (quote_non_finite) {
    out += '"';
    out += name;
    out += '"';
  } else {
    out += name;
  }
}

}  // namespace fenro::logging::detail
