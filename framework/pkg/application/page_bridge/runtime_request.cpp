/*
 * Gives typed access to the loosely typed arguments of a page's call, and writes doubles in one
 * fixed text notation. Args keeps the raw JSON text and decodes it anew for each Value or AsMap;
 * AsMap then turns the numbers into floats and moves the object into a MapArgs. The accessors go
 * through find, which folds an absent key and a null into one null pointer, and test the kind of
 * the value before converting it.
 */
#include "framework/pkg/application/page_bridge/runtime_request.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "framework/internal/jsondecode/jsondecode.hpp"
#include "framework/pkg/application/page_bridge/lenient_json.hpp"

namespace fenro::application {

namespace {

// 2^63: the first double that no int64 holds.
constexpr double twoTo63 = 9223372036854775808.0;

// The number truncated toward zero, when an int64 holds it.
std::optional<std::int64_t> truncated(double value) {
  const double whole = std::trunc(value);
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too;
  // casting a double outside the range is undefined.
  if (!(whole >= -twoTo63 && whole < twoTo63)) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

}  // namespace

std::string formatNumber(double value) {
  // fmt writes the shortest digits that read back exactly (without the standard library's
  // floating-point tables); they are written again in the notation String gives.
  const std::string shortest = fmt::format("{}", value);
  if (!std::isfinite(value)) return shortest;
  std::string_view text = shortest;
  std::string out;
  if (text.starts_with('-')) {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  const std::string_view mantissa = text.substr(0, e);
  int exponent =
      e == std::string_view::npos ? 0 : std::atoi(std::string(text.substr(e + 1)).c_str());
  // The significant digits, and the decimal exponent of the first of them.
  exponent += static_cast<int>(std::min(mantissa.find('.'), mantissa.size())) - 1;
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  const std::size_t first = digits.find_first_not_of('0');
  // Zero has no significant digit to place; the sign already written stays, so -0.0 gives "-0".
  if (first == std::string::npos) return out + "0";
  digits.erase(0, first);
  // Each leading zero dropped moves the first digit one place down: 0.0001 starts as "00001" with
  // exponent 0 and ends as "1" with exponent -4.
  exponent -= static_cast<int>(first);
  digits.erase(digits.find_last_not_of('0') + 1);
  // 1234567 has exponent 6 and becomes "1.234567e+06", while 999999 has exponent 5 and stays
  // plain.
  if (exponent < -4 || exponent >= 6) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + fmt::format("e{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));
  }
  if (exponent < 0) {
    out += "0.";
    // Exponent -4 puts three zeros between the point and the first digit.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  // The zeros trimmed above come back here: 100 is held as "1" with whole 3, so two are appended.
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
  } else {
    out += digits.substr(0, whole) + "." + digits.substr(whole);
  }
  return out;
}

MapArgs::MapArgs(nlohmann::json data) {
  // Otherwise data_ stays the empty object it starts as, which find relies on.
  if (data.is_object()) data_ = std::move(data);
}

const nlohmann::json* MapArgs::find(std::string_view key) const {
  auto it = data_.find(key);
  if (it == data_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<double> MapArgs::number(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<std::string> MapArgs::String(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_number()) return formatNumber(value->get<double>());
  if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
  // dump throws on text that is not valid UTF-8; such a value counts as missing.
  try {
    return value->dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::int64_t> MapArgs::Int(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr) return std::nullopt;
  // A map made of native values keeps its integers exact.
  if (value->is_number_unsigned()) {
    // Tested before the signed kind because is_number_integer is true for unsigned values as well,
    // and reading 2^64-1 as signed would give -1.
    const auto n = value->get<std::uint64_t>();
    if (!std::in_range<std::int64_t>(n)) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (!value->is_number()) return std::nullopt;
  return truncated(value->get<double>());
}

std::optional<std::uint8_t> MapArgs::UInt8(std::string_view key) const {
  // Goes through UInt, not Int, so 1e19, which no int64 holds, still has a low byte.
  std::optional<std::uint64_t> n = UInt(key);
  if (!n) return std::nullopt;
  return static_cast<std::uint8_t>(*n & 0xFFu);
}

std::optional<std::uint64_t> MapArgs::UInt(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) return static_cast<std::uint64_t>(value->get<std::int64_t>());
  if (!value->is_number()) return std::nullopt;
  const double whole = std::trunc(value->get<double>());
  // The upper half of the unsigned range, which truncated refuses. Anything lower goes through
  // int64, because casting a negative double straight to unsigned is undefined: -2.9 becomes -2,
  // then 18446744073709551614.
  if (whole >= twoTo63 && whole < 2 * twoTo63) return static_cast<std::uint64_t>(whole);
  std::optional<std::int64_t> small = truncated(whole);
  if (!small) return std::nullopt;
  return static_cast<std::uint64_t>(*small);
}

std::optional<double> MapArgs::Float64(std::string_view key) const {
  return number(key);
}

std::optional<bool> MapArgs::Bool(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

Result<nlohmann::json> Args::Value() const {
  if (raw_.empty()) return nlohmann::json();
  return internal::jsondecode::Decode(raw_, {.MaxDepth = runtimeCallMaxDepth});
}

MapArgs Args::AsMap() const {
  Result<nlohmann::json> value = Value();
  // The decoding error is dropped here; a caller that must report it uses Value or ToStruct.
  if (!value || !value->is_object()) return {};
  // Reaches nested numbers too, so String gives the list [1,"a"] as [1.0,"a"].
  numbersAsFloats(*value);
  return MapArgs(std::move(*value));
}

}  // namespace fenro::application
