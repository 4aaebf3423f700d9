#pragma once

// A runtime call as the HTTP wire carries it: a JSON body {"object", "method", "args"} (keys
// without regard to letter case, other keys ignored, "args" kept as its raw JSON text), or, for a
// request without body, the same three in the query.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

struct callRecord {
  // Missing when absent or null.
  std::optional<std::int64_t> object;
  std::optional<std::int64_t> method;
  // The raw JSON text; empty when absent.
  std::string args;
};

// The body, whole and well-formed within the nesting bound; an error says why not.
[[nodiscard]] Result<callRecord> decodeCallBody(std::string_view body);

// The query's first "object" and "method" that read as decimal integers and its first "args"
// that is JSON; what does not read counts as absent.
[[nodiscard]] callRecord decodeCallQuery(std::string_view rawQuery);

// The first value of `key` in a URL query ("a=1&b=x%20y"), decoded; pairs that do not decode are
// skipped.
[[nodiscard]] std::optional<std::string> queryValue(std::string_view rawQuery,
                                                    std::string_view key);

// A decimal integer with an optional sign, as headers and queries write them.
[[nodiscard]] std::optional<std::int64_t> parseDecimal(std::string_view text);

}  // namespace fenro::application
