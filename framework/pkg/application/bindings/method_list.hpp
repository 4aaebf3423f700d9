#pragma once

// How a service declares the methods pages may call. C++ lists no methods at run time, so a
// service names them itself, in a static member that the application calls when it binds the
// service at start-up; parameters and results are marshalled as the signatures say.
//
//   class greeter {
//    public:
//     std::string Greet(const std::string& name);
//     // An error result is a Result; the first parameter may take the call's context.
//     Result<int> Add(const CallContext& ctx, int a, int b);
//     // Several results come as a tuple; pages receive them as a list.
//     std::tuple<int, std::string> Both();
//
//     static void BoundMethods(BoundMethodList<greeter>& methods) {
//       methods.Method("Greet", &greeter::Greet).Method("Add", &greeter::Add)
//           .Method("Both", &greeter::Both);
//     }
//   };
//
// Pages call them as "<namespaces>.greeter.Greet", the namespaces joined by ".". A parameter's
// JSON is read as argument_decoding.hpp says; a result goes to the page as its JSON (to_json),
// except a single text result, which is sent as plain text.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "framework/pkg/application/bindings/argument_decoding.hpp"
#include "framework/pkg/application/bindings/bound_method.hpp"
#include "framework/pkg/application/bindings/call_error.hpp"
#include "framework/pkg/application/bindings/type_name.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

// The operations of a service the application calls itself; never offered to pages.
[[nodiscard]] bool isReservedMethodName(std::string_view name);

namespace detail {

template <class F>
struct memberSignature;
template <class R, class... P>
struct memberSignature<R(P...)> {
  using result = R;
  using params = std::tuple<P...>;
};
template <class R, class... P>
struct memberSignature<R(P...) const> : memberSignature<R(P...)> {};
template <class R, class... P>
struct memberSignature<R(P...) noexcept> : memberSignature<R(P...)> {};
template <class R, class... P>
struct memberSignature<R(P...) const noexcept> : memberSignature<R(P...)> {};

template <class T>
struct tupleOf : std::false_type {};
template <class... E>
struct tupleOf<std::tuple<E...>> : std::true_type {};

template <class Params>
constexpr bool takesContext() {
  if constexpr (std::tuple_size_v<Params> == 0) {
    return false;
  } else {
    return std::is_same_v<std::remove_cvref_t<std::tuple_element_t<0, Params>>, CallContext>;
  }
}

template <class Params, std::size_t... I>
std::vector<Parameter> inputsOf(std::index_sequence<I...>) {
  return {Parameter{{}, typeNameOf<std::remove_cvref_t<std::tuple_element_t<I, Params>>>()}...};
}

// One result's entries in the list of results: a Result<void> is an error result, a Result<T> a
// value and an error.
template <class R>
void addOutputs(std::vector<Parameter>& outputs) {
  if constexpr (std::is_same_v<R, Result<void>>) {
    outputs.push_back({{}, "error"});
  } else if constexpr (resultOf<R>::value) {
    outputs.push_back({{}, typeNameOf<typename resultOf<R>::valueType>()});
    outputs.push_back({{}, "error"});
  } else {
    outputs.push_back({{}, typeNameOf<R>()});
  }
}

template <class R>
std::vector<Parameter> outputsOf() {
  std::vector<Parameter> outputs;
  if constexpr (std::is_void_v<R>) {
    return outputs;
  } else if constexpr (tupleOf<R>::value) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (addOutputs<std::tuple_element_t<I, R>>(outputs), ...);
    }
    (std::make_index_sequence<std::tuple_size_v<R>>());
  } else {
    addOutputs<R>(outputs);
  }
  return outputs;
}

// The results of one call, in order: the errors held, and the values that came before the first
// error (a text stays a text until the answer is made).
struct collectedResults {
  std::vector<Error> errors;
  std::vector<std::variant<std::string, nlohmann::json>> values;

  template <class V>
  void value(V&& v) {
    if (!errors.empty()) return;
    if constexpr (std::is_same_v<std::remove_cvref_t<V>, std::string>) {
      values.emplace_back(std::in_place_index<0>, std::forward<V>(v));
    } else {
      values.emplace_back(std::in_place_index<1>, nlohmann::json(std::forward<V>(v)));
    }
  }

  template <class R>
  void result(R&& r) {
    using plain = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<plain, Result<void>>) {
      if (!r) errors.push_back(r.error());
    } else if constexpr (resultOf<plain>::value) {
      if (r) {
        value(std::move(*r));
      } else {
        errors.push_back(r.error());
      }
    } else {
      value(std::forward<R>(r));
    }
  }
};

// The call's answer from its results: the errors as one RuntimeError, else no value, the one
// value, or the list of them.
[[nodiscard]] Result<CallAnswer> answerOf(collectedResults results, const ErrorMarshaler& marshal);

[[nodiscard]] Error argumentError(std::size_t position, const Error& decoding,
                                  const ErrorMarshaler& marshal);

template <class T, class F>
BoundMethod::invokeFunc makeInvoker(std::shared_ptr<T> self, F T::*method) {
  using signature = memberSignature<F>;
  using params = typename signature::params;
  using result = typename signature::result;
  constexpr std::size_t count = std::tuple_size_v<params>;
  constexpr std::size_t offset = takesContext<params>() ? 1 : 0;
  return [self = std::move(self), method](const CallContext& ctx,
                                          const std::vector<nlohmann::json>& args,
                                          const ErrorMarshaler& marshal) -> Result<CallAnswer> {
    return [&]<std::size_t... I>(std::index_sequence<I...>)->Result<CallAnswer> {
      // Every argument is decoded before the method runs; the first failure ends the call.
      std::tuple<std::optional<std::remove_cvref_t<std::tuple_element_t<I, params>>>...> decoded;
      std::optional<Error> failure;
      [[maybe_unused]] auto decodeOne = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
        using wanted = std::remove_cvref_t<std::tuple_element_t<J, params>>;
        if (failure) return;
        if constexpr (J < offset) {
          std::get<J>(decoded).emplace(ctx);
        } else {
          Result<wanted> one = decodeArgument<wanted>(args[J - offset]);
          if (!one) {
            failure = argumentError(J - offset, one.error(), marshal);
          } else {
            std::get<J>(decoded).emplace(std::move(*one));
          }
        }
      };
      (decodeOne(std::integral_constant<std::size_t, I>()), ...);
      if (failure) return std::unexpected(*failure);
      auto call = [&] {
        return std::invoke(method, *self,
                           std::forward<std::tuple_element_t<I, params>>(*std::get<I>(decoded))...);
      };
      collectedResults results;
      if constexpr (std::is_void_v<result>) {
        call();
      } else if constexpr (tupleOf<result>::value) {
        std::apply(
            [&](auto&&... each) { (results.result(std::forward<decltype(each)>(each)), ...); },
            call());
      } else {
        results.result(call());
      }
      return answerOf(std::move(results), marshal);
    }
    (std::make_index_sequence<count>());
  };
}

}  // namespace detail

// The methods a service declares; see the top of this file.
template <class T>
class BoundMethodList {
 public:
  BoundMethodList(std::shared_ptr<T> instance, typePath type)
      : instance_(std::move(instance)), type_(std::move(type)) {}

  // `name` is the member's own name. A reserved name (the service's start-up and shut-down
  // operations, its name and its HTTP handler) is never bound.
  template <class F>
  BoundMethodList& Method(std::string name, F T::*method) {
    static_assert(std::is_function_v<F>, "only member functions can be bound");
    if (isReservedMethodName(name)) return *this;
    using signature = detail::memberSignature<F>;
    BoundMethod bound;
    bound.FQN = type_.package.empty() ? type_.name + "." + name
                                      : type_.package + "." + type_.name + "." + name;
    bound.Name = std::move(name);
    bound.Inputs = detail::inputsOf<typename signature::params>(
        std::make_index_sequence<std::tuple_size_v<typename signature::params>>());
    bound.Outputs = detail::outputsOf<typename signature::result>();
    bound.needsContext = detail::takesContext<typename signature::params>();
    bound.invoke = detail::makeInvoker(instance_, method);
    methods_.push_back(std::move(bound));
    return *this;
  }

  // In name order.
  [[nodiscard]] std::vector<BoundMethod> take() {
    std::stable_sort(methods_.begin(), methods_.end(),
                     [](const BoundMethod& a, const BoundMethod& b) { return a.Name < b.Name; });
    return std::move(methods_);
  }

 private:
  std::shared_ptr<T> instance_;
  typePath type_;
  std::vector<BoundMethod> methods_;
};

// A service type that declares bound methods.
template <class T>
concept declaresBoundMethods = requires(BoundMethodList<T>& list) {
  T::BoundMethods(list);
};

// The methods a service offers pages, with their ids still unset; none for a service that
// declares none. A class template's instance is refused: its name is the compiler's, not one a
// page can rely on.
template <class T>
[[nodiscard]] Result<std::vector<BoundMethod>> getMethods(const std::shared_ptr<T>& instance) {
  if constexpr (!declaresBoundMethods<T>) {
    return std::vector<BoundMethod>();
  } else {
    typePath type = typePathOf<T>();
    if (type.isGeneric()) {
      return std::unexpected(
          errs::Errorf("{}.{} is a generic type. Generic bound types are not supported",
                       type.package, type.name));
    }
    BoundMethodList<T> list(instance, std::move(type));
    T::BoundMethods(list);
    return list.take();
  }
}

}  // namespace fenro::application
