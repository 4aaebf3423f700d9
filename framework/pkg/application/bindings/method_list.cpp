/*
 * Turns what a bound method returned into the single answer or error of its call, and holds the
 * names that are never bound. Any error wins over the values. Errors pass through the caller's
 * marshaller to become the cause of one call error.
 */
#include "framework/pkg/application/bindings/method_list.hpp"

#include <fmt/format.h>

#include <array>

namespace fenro::application {

bool isReservedMethodName(std::string_view name) {
  static constexpr std::array<std::string_view, 4> reserved{"ServiceName", "ServiceStartup",
                                                            "ServiceShutdown", "ServeHTTP"};
  return std::find(reserved.begin(), reserved.end(), name) != reserved.end();
}

namespace detail {

Result<CallAnswer> answerOf(collectedResults results, const ErrorMarshaler& marshal) {
  if (!results.errors.empty()) {
    std::string message;
    for (const Error& err : results.errors) {
      if (!message.empty()) message += "\n";
      message += err.Text();
    }
    std::optional<std::string> cause;
    // A single error's cause stands bare and may be absent; several always give an array. Two
    // errors "a" and "b", marshalled as {} and nothing, give the message "a\nb" and the cause
    // [{},null].
    if (results.errors.size() == 1) {
      cause = marshal(results.errors.front());
    } else {
      // One entry per error; an error the marshaller has nothing for is a null.
      std::string list = "[";
      for (std::size_t i = 0; i < results.errors.size(); ++i) {
        if (i > 0) list += ",";
        list += marshal(results.errors[i]).value_or("null");
      }
      cause = list + "]";
    }
    return std::unexpected(
        NewCallError(ErrorKind::RuntimeError, std::move(message), std::move(cause)));
  }
  if (results.values.empty()) return CallAnswer();
  if (results.values.size() == 1) {
    // Keeps the held alternative, so a lone text stays a string and is not turned into JSON.
    return std::visit([](auto& v) { return CallAnswer(std::move(v)); }, results.values.front());
  }
  nlohmann::json list = nlohmann::json::array();
  for (auto& v : results.values) {
    // Inside a list a text has to become a JSON string.
    list.push_back(std::visit([](auto& each) { return nlohmann::json(std::move(each)); }, v));
  }
  return CallAnswer(std::move(list));
}

// The position counts from 0 and leaves out a leading CallContext.
Error argumentError(std::size_t position, const Error& decoding, const ErrorMarshaler& marshal) {
  return NewCallError(ErrorKind::TypeError,
                      fmt::format("could not parse argument #{}: {}", position, decoding.Text()),
                      marshal(decoding));
}

}  // namespace detail
}  // namespace fenro::application
