#pragma once

// One runtime call as a transport hands it to the message processor, and the typed access to its
// arguments. Arguments come from pages: every accessor answers a value or nothing, and a value of
// the wrong kind counts as missing, so a handler answers it as it answers an absent one.
//
//   MapArgs args = request.Args.AsMap();
//   std::optional<std::int64_t> width = args.Int("width");
//   if (!width) return std::unexpected(errs::NewInvalidWindowCallErrorf(
//       "missing or invalid argument 'width'"));

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

// The call's arguments read as an object, every number a 64-bit floating-point number. Keys match
// exactly; an absent key and a null are missing.
class MapArgs {
 public:
  MapArgs() = default;
  // Anything but an object gives a map without keys.
  explicit MapArgs(nlohmann::json data);

  // Any present value as text: a text as it is, a number in its shortest exact form (exponent
  // notation outside 1e-4 to 1e+06: one million is "1e+06"), true and false by name, an object or
  // a list as its JSON.
  [[nodiscard]] std::optional<std::string> String(std::string_view key) const;
  // A number truncated toward zero; one beyond 64 bits counts as missing.
  [[nodiscard]] std::optional<std::int64_t> Int(std::string_view key) const;
  // Int reduced to its low 8 bits (256 gives 0, -1 gives 255).
  [[nodiscard]] std::optional<std::uint8_t> UInt8(std::string_view key) const;
  // A number truncated toward zero as an unsigned 64-bit integer (a negative one wraps, as UInt8
  // does); one beyond 64 bits counts as missing.
  [[nodiscard]] std::optional<std::uint64_t> UInt(std::string_view key) const;
  [[nodiscard]] std::optional<double> Float64(std::string_view key) const;
  // Only true and false.
  [[nodiscard]] std::optional<bool> Bool(std::string_view key) const;

  [[nodiscard]] const nlohmann::json& data() const { return data_; }

 private:
  [[nodiscard]] const nlohmann::json* find(std::string_view key) const;
  [[nodiscard]] std::optional<double> number(std::string_view key) const;

  nlohmann::json data_ = nlohmann::json::object();
};

// The raw JSON text of a call's "args" value; empty when the call has none.
class Args {
 public:
  Args() = default;
  explicit Args(std::string raw) : raw_(std::move(raw)) {}

  [[nodiscard]] const std::string& String() const { return raw_; }
  [[nodiscard]] bool empty() const { return raw_.empty(); }
  // The arguments as a map; no arguments, a value that is not an object and text that does not
  // decode all give a map without keys.
  [[nodiscard]] MapArgs AsMap() const;
  // The whole value (null when there are none), its nesting bounded.
  [[nodiscard]] Result<nlohmann::json> Value() const;
  // Reads the value into a record of the protocol: readRecord(json, T&) of the record's type.
  template <class T>
  [[nodiscard]] Result<> ToStruct(T& target) const {
    Result<nlohmann::json> value = Value();
    if (!value) return std::unexpected(value.error());
    return readRecord(*value, target);
  }

 private:
  std::string raw_;
};

struct RuntimeRequest {
  std::int64_t Object = 0;
  std::int64_t Method = 0;
  application::Args Args;
  // The window the call is for; empty when the request named none.
  std::string WebviewWindowName;
  // The calling window; 0 when the request named none.
  std::uint32_t WebviewWindowID = 0;
  // The page runtime's id of itself; carried, read by nothing.
  std::string ClientID;
};

// A number as String gives it.
[[nodiscard]] std::string formatNumber(double value);

}  // namespace fenro::application
