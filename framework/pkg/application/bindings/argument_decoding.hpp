#pragma once

// How the JSON arguments of a call become the typed parameters of a bound method, and the names
// parameters and results are listed under. JSON is read for what it is: an integer parameter
// takes only integral numbers that fit it, a text parameter only texts, a list only lists; a null
// gives the parameter's zero value. A parameter of a type of the service's own is read by that
// type's from_json (nlohmann-json), whose refusal is the decoding error.
//
//   Result<std::vector<int>> sizes =
//   decodeArgument<std::vector<int>>(nlohmann::json::parse("[1,2]"));

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "framework/pkg/application/bindings/call_context.hpp"
#include "framework/pkg/application/bindings/type_name.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

namespace detail {

template <class T>
struct listOf : std::false_type {};
template <class U, class A>
struct listOf<std::vector<U, A>> : std::true_type {
  using element = U;
};

template <class T>
struct optionalOf : std::false_type {};
template <class U>
struct optionalOf<std::optional<U>> : std::true_type {
  using element = U;
};

template <class T>
struct textMapOf : std::false_type {};
template <class U, class C, class A>
struct textMapOf<std::map<std::string, U, C, A>> : std::true_type {
  using element = U;
};

template <class T>
struct resultOf : std::false_type {};
template <class U>
struct resultOf<Result<U>> : std::true_type {
  using valueType = U;
};

[[nodiscard]] Error cannotRead(const nlohmann::json& value, const std::string& type);
[[nodiscard]] Error outOfRange(const nlohmann::json& value, const std::string& type);

}  // namespace detail

// "string", "bool", numbers by kind and size ("int32", "uint8", "float64"), "json", "error" (a
// result that may hold an error), "CallContext", containers by their elements
// ("std::vector<string>"), every other type as the compiler names it.
template <class T>
[[nodiscard]] std::string typeNameOf() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<T>) {
    return fmt::format("{}int{}", std::is_signed_v<T> ? "" : "u", 8 * sizeof(T));
  } else if constexpr (std::is_floating_point_v<T>) {
    return fmt::format("float{}", 8 * sizeof(T));
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return "json";
  } else if constexpr (std::is_same_v<T, CallContext>) {
    return "CallContext";
  } else if constexpr (std::is_same_v<T, Result<void>>) {
    return "error";
  } else if constexpr (detail::listOf<T>::value) {
    return "std::vector<" + typeNameOf<typename detail::listOf<T>::element>() + ">";
  } else if constexpr (detail::optionalOf<T>::value) {
    return "std::optional<" + typeNameOf<typename detail::optionalOf<T>::element>() + ">";
  } else if constexpr (detail::textMapOf<T>::value) {
    return "std::map<string, " + typeNameOf<typename detail::textMapOf<T>::element>() + ">";
  } else {
    return demangledTypeName(typeid(T).name());
  }
}

template <class T>
[[nodiscard]] Result<T> decodeArgument(const nlohmann::json& value) {
  using json = nlohmann::json;
  if constexpr (std::is_same_v<T, json>) {
    return value;
  } else if constexpr (detail::optionalOf<T>::value) {
    if (value.is_null()) return T();
    auto inner = decodeArgument<typename detail::optionalOf<T>::element>(value);
    if (!inner) return std::unexpected(inner.error());
    return T(std::move(*inner));
  } else {
    if constexpr (std::is_default_constructible_v<T>) {
      if (value.is_null()) return T();
    }
    if constexpr (std::is_same_v<T, bool>) {
      if (!value.is_boolean()) return std::unexpected(detail::cannotRead(value, typeNameOf<T>()));
      return value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
      if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (!std::in_range<T>(n))
          return std::unexpected(detail::outOfRange(value, typeNameOf<T>()));
        return static_cast<T>(n);
      }
      if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (!std::in_range<T>(n))
          return std::unexpected(detail::outOfRange(value, typeNameOf<T>()));
        return static_cast<T>(n);
      }
      return std::unexpected(detail::cannotRead(value, typeNameOf<T>()));
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!value.is_number()) return std::unexpected(detail::cannotRead(value, typeNameOf<T>()));
      const auto n = value.get<double>();
      if (std::fabs(n) > static_cast<double>(std::numeric_limits<T>::max())) {
        return std::unexpected(detail::outOfRange(value, typeNameOf<T>()));
      }
      return static_cast<T>(n);
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!value.is_string()) return std::unexpected(detail::cannotRead(value, typeNameOf<T>()));
      return value.get<std::string>();
    } else if constexpr (detail::listOf<T>::value) {
      if (!value.is_array()) return std::unexpected(detail::cannotRead(value, typeNameOf<T>()));
      T list;
      list.reserve(value.size());
      for (std::size_t i = 0; i < value.size(); ++i) {
        auto item = decodeArgument<typename detail::listOf<T>::element>(value[i]);
        if (!item) return std::unexpected(errs::Wrapf(item.error(), "element {}", i));
        list.push_back(std::move(*item));
      }
      return list;
    } else if constexpr (detail::textMapOf<T>::value) {
      if (!value.is_object()) return std::unexpected(detail::cannotRead(value, typeNameOf<T>()));
      T map;
      for (const auto& [key, item] : value.items()) {
        auto decoded = decodeArgument<typename detail::textMapOf<T>::element>(item);
        if (!decoded)
          return std::unexpected(errs::Wrapf(decoded.error(), "key {}", errs::Quote(key)));
        map.emplace(key, std::move(*decoded));
      }
      return map;
    } else {
      try {
        return value.get<T>();
      } catch (const json::exception& e) {
        return std::unexpected(Error(e.what()));
      }
    }
  }
}

}  // namespace fenro::application
