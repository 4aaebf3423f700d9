#pragma once

// The one way JSON text from outside is decoded: a value or an error, never an exception, with an
// optional bound on how deeply arrays and objects may nest. A text that nests deeper is refused as
// soon as the parser reaches the level past the bound, before it has read or built the rest.
//
//   Result<nlohmann::json> doc = jsondecode::Decode(text, {.MaxDepth = 4});
//   if (!doc) return std::unexpected(errs::Wrapf(doc.error(), "invalid message"));
//
// Hot paths that read a record of known fields use Stream instead: the same parse and bound, with
// the library's events handed to a reader of the caller's, so that no tree is built.

#include <fmt/format.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::jsondecode {

struct DecodeOptions {
  // The most arrays and objects open at once: a top-level object counts 1, a list inside it 2.
  // None: no bound.
  std::optional<std::size_t> MaxDepth;
};

// The whole text as one JSON value; trailing content other than white space (a NUL byte included)
// is an error.
[[nodiscard]] Result<nlohmann::json> Decode(std::string_view text, DecodeOptions options = {});

// Matched with errs::Is by callers that treat a too-deep text apart from a malformed one.
[[nodiscard]] const Error& ErrTooDeep();

namespace detail {

[[nodiscard]] Error tooDeep(std::size_t maxDepth);
// `at` counts from 0.
[[nodiscard]] Error nulByte(std::size_t at);

// The reader's events with a count of the open arrays and objects in front of them: returning
// false from an event ends the parse at once.
template <class Reader>
class bounded {
 public:
  using json = nlohmann::json;
  bounded(Reader& reader, std::optional<std::size_t> maxDepth)
      : reader_(reader), maxDepth_(maxDepth) {}

  bool null() { return reader_.null(); }
  bool boolean(bool value) { return reader_.boolean(value); }
  bool number_integer(json::number_integer_t value) { return reader_.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return reader_.number_unsigned(value); }
  bool number_float(json::number_float_t value, const json::string_t& text) {
    return reader_.number_float(value, text);
  }
  bool string(json::string_t& value) { return reader_.string(value); }
  bool binary(json::binary_t& value) { return reader_.binary(value); }
  bool start_object(std::size_t size) { return open() && reader_.start_object(size); }
  bool key(json::string_t& value) { return reader_.key(value); }
  bool end_object() {
    --depth_;
    return reader_.end_object();
  }
  bool start_array(std::size_t size) { return open() && reader_.start_array(size); }
  bool end_array() {
    --depth_;
    return reader_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = Error(e.what());
    return false;
  }

  // Why the parse ended early: the text, the bound, or the reader's own error.
  [[nodiscard]] Error error() const {
    if (error_) return *error_;
    if constexpr (requires { reader_.error(); }) {
      if (auto own = reader_.error()) return *own;
    }
    return Error("JSON parse stopped");
  }

 private:
  bool open() {
    if (maxDepth_ && depth_ == *maxDepth_) {
      error_ = tooDeep(*maxDepth_);
      return false;
    }
    ++depth_;
    return true;
  }

  Reader& reader_;
  std::optional<std::size_t> maxDepth_;
  std::size_t depth_ = 0;
  std::optional<Error> error_;
};

}  // namespace detail

// Parses the whole text strictly, handing each event to `reader`, an object with the library's
// SAX operations except parse_error (nlohmann::json_sax). A reader that ends the parse by returning
// false says why through an optional `std::optional<Error> error() const`.
template <class Reader>
[[nodiscard]] Result<> Stream(std::string_view text, Reader& reader, DecodeOptions options = {}) {
  // The library ends its input at a NUL byte, which would let anything behind one pass unread. No
  // JSON text holds a raw NUL (inside a string it must be escaped), so one anywhere is an error.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected(detail::nulByte(nul));
  }
  detail::bounded<Reader> events(reader, options.MaxDepth);
  // Strict: content after the value is an error too.
  if (!nlohmann::json::sax_parse(text, &events, nlohmann::json::input_format_t::json,
                                 /*strict=*/true)) {
    return std::unexpected(events.error());
  }
  return {};
}

}  // namespace fenro::internal::jsondecode
