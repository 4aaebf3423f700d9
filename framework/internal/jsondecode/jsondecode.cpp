/*
 * Parses JSON text into a tree by running Stream with the library's tree builder as the reader,
 * and makes the errors for a NUL byte and for nesting past the bound.
 */
#include "framework/internal/jsondecode/jsondecode.hpp"

namespace fenro::internal::jsondecode {

const Error& ErrTooDeep() {
  static const Error err("JSON nested too deeply");
  return err;
}

Error detail::tooDeep(std::size_t maxDepth) {
  // Wraps the shared ErrTooDeep value, so errs::Is still matches while the text names the bound.
  return errs::WithText(fmt::format("JSON nests deeper than {} levels", maxDepth), ErrTooDeep());
}

Error detail::nulByte(std::size_t at) {
  // Offset 0 is reported as byte 1.
  return Error(fmt::format("parse error at byte {}: a NUL byte, which no JSON text holds", at + 1));
}

Result<nlohmann::json> Decode(std::string_view text, DecodeOptions options) {
  nlohmann::json root;
  // The library's own tree builder.
  nlohmann::detail::json_sax_dom_parser<nlohmann::json> builder(root, /*allow_exceptions=*/false);
  if (auto streamed = Stream(text, builder, options); !streamed) {
    return std::unexpected(streamed.error());
  }
  return root;
}

}  // namespace fenro::internal::jsondecode
