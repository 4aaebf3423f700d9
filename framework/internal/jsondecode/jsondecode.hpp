#pragma once

// The one way JSON text from outside is decoded: a value or an error, never an exception, with an
// optional bound on how deeply arrays and objects may nest. A text that nests deeper is refused as
// soon as the parser reaches the level past the bound, before it has read or built the rest.
//
//   Result<nlohmann::json> doc = jsondecode::Decode(text, {.MaxDepth = 4});
//   if (!doc) return std::unexpected(errs::Wrapf(doc.error(), "invalid message"));

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::jsondecode {

struct DecodeOptions {
  // The most arrays and objects open at once: a top-level object counts 1, a list inside it 2.
  // None: no bound.
  std::optional<std::size_t> MaxDepth;
};

// The whole text as one JSON value; trailing content other than white space is an error.
[[nodiscard]] Result<nlohmann::json> Decode(std::string_view text, DecodeOptions options = {});

// Matched with errs::Is by callers that treat a too-deep text apart from a malformed one.
[[nodiscard]] const Error& ErrTooDeep();

}  // namespace fenro::internal::jsondecode
