#pragma once

// The error a page receives from a call of a bound method: a message, an optional JSON cause and
// one of the kinds the page runtime turns into page errors of the same names. Its text is its
// message; framework errors that wrap one keep it reachable (errs::As<CallError>), and the
// transport sends it to the page as JSON.

#include <optional>
#include <string>
#include <string_view>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

enum class ErrorKind { ReferenceError, TypeError, RuntimeError };

// "ReferenceError", "TypeError", "RuntimeError".
[[nodiscard]] std::string_view errorKindName(ErrorKind kind);

class CallError final : public errs::Detail {
 public:
  // `cause` is JSON text, as an error marshaller gives it.
  CallError(std::string message, ErrorKind kind, std::optional<std::string> cause);

  [[nodiscard]] std::string Text() const override { return Msg(); }
  [[nodiscard]] const std::string& Message() const { return Msg(); }
  [[nodiscard]] ErrorKind CallKind() const { return kind_; }
  [[nodiscard]] const std::optional<std::string>& CauseJSON() const { return cause_; }

  // {"message":…,"cause":…,"kind":…}, the cause only when there is one; none when the message is
  // not UTF-8 or the cause is not JSON.
  [[nodiscard]] std::optional<std::string> JSON() const;

 private:
  ErrorKind kind_;
  std::optional<std::string> cause_;
};

[[nodiscard]] Error NewCallError(ErrorKind kind, std::string message,
                                 std::optional<std::string> cause = std::nullopt);

}  // namespace fenro::application
