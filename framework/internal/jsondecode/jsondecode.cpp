#include "framework/internal/jsondecode/jsondecode.hpp"

#include <string>
#include <utility>

namespace fenro::internal::jsondecode {

namespace {

using json = nlohmann::json;

// The library's own tree builder, with a count of the open arrays and objects in front of it:
// returning false from an event ends the parse at once.
class boundedBuilder {
 public:
  boundedBuilder(json& root, std::optional<std::size_t> maxDepth)
      : builder_(root, /*allow_exceptions=*/false), maxDepth_(maxDepth) {}

  bool null() { return builder_.null(); }
  bool boolean(bool value) { return builder_.boolean(value); }
  bool number_integer(json::number_integer_t value) { return builder_.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return builder_.number_unsigned(value); }
  bool number_float(json::number_float_t value, const json::string_t& text) {
    return builder_.number_float(value, text);
  }
  bool string(json::string_t& value) { return builder_.string(value); }
  bool binary(json::binary_t& value) { return builder_.binary(value); }
  bool start_object(std::size_t size) { return open() && builder_.start_object(size); }
  bool key(json::string_t& value) { return builder_.key(value); }
  bool end_object() {
    --depth_;
    return builder_.end_object();
  }
  bool start_array(std::size_t size) { return open() && builder_.start_array(size); }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = Error(e.what());
    return false;
  }

  // Set when the parse ended early; no error with a complete parse.
  [[nodiscard]] std::optional<Error> error() const { return error_; }

 private:
  bool open() {
    if (maxDepth_ && depth_ == *maxDepth_) {
      error_ =
          errs::WithText(fmt::format("JSON nests deeper than {} levels", *maxDepth_), ErrTooDeep());
      return false;
    }
    ++depth_;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<json> builder_;
  std::optional<std::size_t> maxDepth_;
  std::size_t depth_ = 0;
  std::optional<Error> error_;
};

}  // namespace

const Error& ErrTooDeep() {
  static const Error err("JSON nested too deeply");
  return err;
}

Result<json> Decode(std::string_view text, DecodeOptions options) {
  json root;
  boundedBuilder builder(root, options.MaxDepth);
  // Strict: content after the value is an error too.
  if (!json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true)) {
    // Every event that stops the parse records why.
    return std::unexpected(builder.error().value_or(Error("JSON parse stopped")));
  }
  return root;
}

}  // namespace fenro::internal::jsondecode
