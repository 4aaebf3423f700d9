/*
 * Builds the error that a failed call hands to a page and renders it as JSON. NewCallError wraps a
 * CallError in a shared Error, and the cause stays unparsed text until JSON() is asked for the
 * record.
 */
#include "framework/pkg/application/bindings/call_error.hpp"

#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "framework/internal/jsondecode/jsondecode.hpp"

namespace fenro::application {

std::string_view errorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::ReferenceError:
      return "ReferenceError";
    case ErrorKind::TypeError:
      return "TypeError";
    case ErrorKind::RuntimeError:
      return "RuntimeError";
  }
  // Reached only by a value outside the enum, since each case above returns.
  return "RuntimeError";
}

CallError::CallError(std::string message, ErrorKind kind, std::optional<std::string> cause)
    : errs::Detail("", std::move(message), std::nullopt), kind_(kind), cause_(std::move(cause)) {}

std::optional<std::string> CallError::JSON() const {
  // In the order pages have always seen: message, cause, kind.
  nlohmann::ordered_json record;
  record["message"] = Message();
  if (cause_) {
    // Parsed so that it nests as a value: a cause of {"a":1} becomes an object in the record, not
    // a quoted string.
    Result<nlohmann::json> cause = internal::jsondecode::Decode(*cause_);
    if (!cause) return std::nullopt;
    record["cause"] = std::move(*cause);
  }
  record["kind"] = std::string(errorKindName(kind_));
  try {
    // dump() throws on text that is not UTF-8.
    return record.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

Error NewCallError(ErrorKind kind, std::string message, std::optional<std::string> cause) {
  return Error(std::make_shared<CallError>(std::move(message), kind, std::move(cause)));
}

}  // namespace fenro::application
