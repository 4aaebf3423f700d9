#pragma once

// Attribute values of log lines. A value converts implicitly from the common C++ types so that a
// call reads `logger.Info("Window created", {{"window", name}, {"count", 3}, {"error", err}})`.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::logging {

struct Attr;

using Time = std::chrono::system_clock::time_point;

namespace detail {
// Characters are not numbers in a log line; a stray char should not print as its code.
template <class T>
concept CharType = std::same_as<T, char> || std::same_as<T, wchar_t> || std::same_as<T, char8_t> ||
    std::same_as<T, char16_t> || std::same_as<T, char32_t>;
}  // namespace detail

class Value {
 public:
  // The index of each kind in the stored variant.
  enum class Kind { String, Bool, Int64, Uint64, Double, Duration, Time, Error, Group };

  Value() : v_(std::string()) {}
  // A null pointer gives the empty text rather than a crash inside the logger.
  Value(const char* text) : v_(std::string(text != nullptr ? text : "")) {}
  Value(std::string text) : v_(std::move(text)) {}
  Value(std::string_view text) : v_(std::string(text)) {}
  // Only a real bool becomes a bool; pointers and numbers must not convert to it.
  template <std::same_as<bool> B>
  Value(B b) : v_(static_cast<bool>(b)) {}
  template <std::signed_integral T>
  requires(!detail::CharType<T>) Value(T n) : v_(static_cast<std::int64_t>(n)) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool> && !detail::CharType<T>) Value(T n)
      : v_(static_cast<std::uint64_t>(n)) {}
  template <std::floating_point T>
  Value(T x) : v_(static_cast<double>(x)) {}
  template <class Rep, class Period>
  Value(std::chrono::duration<Rep, Period> d)
      : v_(std::chrono::duration_cast<std::chrono::nanoseconds>(d)) {}
  template <class D>
  Value(std::chrono::time_point<std::chrono::system_clock, D> t)
      : v_(std::chrono::time_point_cast<Time::duration>(t)) {}
  Value(fenro::Error err) : v_(std::move(err)) {}

  // A nested group of attributes (a JSON object, dotted keys in text).
  [[nodiscard]] static Value Group(std::vector<Attr> attrs);

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(v_.index()); }

  // Each accessor requires the matching kind (a mismatch throws std::bad_variant_access).
  [[nodiscard]] const std::string& AsString() const { return std::get<std::string>(v_); }
  [[nodiscard]] bool AsBool() const { return std::get<bool>(v_); }
  [[nodiscard]] std::int64_t AsInt64() const { return std::get<std::int64_t>(v_); }
  [[nodiscard]] std::uint64_t AsUint64() const { return std::get<std::uint64_t>(v_); }
  [[nodiscard]] double AsDouble() const { return std::get<double>(v_); }
  [[nodiscard]] std::chrono::nanoseconds AsDuration() const {
    return std::get<std::chrono::nanoseconds>(v_);
  }
  [[nodiscard]] Time AsTime() const { return std::get<Time>(v_); }
  [[nodiscard]] const fenro::Error& AsError() const { return std::get<fenro::Error>(v_); }
  [[nodiscard]] std::span<const Attr> AsGroup() const;

 private:
  using GroupPtr = std::shared_ptr<const std::vector<Attr>>;
  std::variant<std::string, bool, std::int64_t, std::uint64_t, double, std::chrono::nanoseconds,
               Time, fenro::Error, GroupPtr>
      v_;
};

struct Attr {
  std::string key;
  Value value;
};

// An attribute holding a group: `Group("window", {{"id", 3}, {"name", "main"}})`.
[[nodiscard]] Attr Group(std::string key, std::initializer_list<Attr> attrs);

// A duration the way people read it: "0s", "250ms", "1.5s", "1m30s", "2h0m0s", "1.5µs", "-3ns".
[[nodiscard]] std::string FormatDuration(std::chrono::nanoseconds d);
// RFC 3339 in UTC with milliseconds: "2024-05-01T12:00:00.123Z" (sub-millisecond parts are cut).
[[nodiscard]] std::string FormatTime(Time t);

}  // namespace fenro::logging
