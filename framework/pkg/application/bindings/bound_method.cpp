/*
 * Runs a page's call on a bound method and describes methods as JSON. A call passes the argument
 * count, then the stored invoke function, which decodes, calls and collects; whatever is thrown on
 * that way is turned into an error result.
 */
#include "framework/pkg/application/bindings/bound_method.hpp"

#include <fmt/format.h>

#include <exception>

#include "framework/pkg/application/bindings/call_error.hpp"

namespace fenro::application {

void to_json(nlohmann::json& j, const Parameter& parameter) {
  j = nlohmann::json::object();
  // Empty fields are left out instead of being written as "" or [].
  if (!parameter.Name.empty()) j["name"] = parameter.Name;
  j["type"] = parameter.TypeName;
}

void to_json(nlohmann::json& j, const BoundMethod& method) {
  j = nlohmann::json::object();
  j["name"] = method.Name;
  if (!method.Comments.empty()) j["comments"] = method.Comments;
  if (!method.Inputs.empty()) j["inputs"] = method.Inputs;
  if (!method.Outputs.empty()) j["outputs"] = method.Outputs;
  j["id"] = method.ID;
}

Result<CallAnswer> BoundMethod::Call(const CallContext& ctx,
                                     const std::vector<nlohmann::json>& args) const {
  // The context counts as given although the page does not send it: Add has three inputs, so the
  // page's [2] is reported as "expects 3 arguments, got 2".
  const std::size_t given = args.size() + (needsContext ? 1 : 0);
  if (given != Inputs.size()) {
    return std::unexpected(
        NewCallError(ErrorKind::TypeError,
                     fmt::format("{} expects {} arguments, got {}", FQN, Inputs.size(), given)));
  }
  const ErrorMarshaler marshal = marshalError ? marshalError : ErrorMarshaler(defaultMarshalError);
  try {
    return invoke(ctx, args, marshal);
  } catch (...) {
    // The method is a task boundary of its own: its panic ends the call, never the request.
    const panics::PanicDetails details = panics::detailsOfPanic(std::current_exception());
    // This runs inside the catch block, so an exception thrown by the callback would leave Call.
    if (onPanic) onPanic(*this, details);
    return std::unexpected(NewCallError(ErrorKind::RuntimeError,
                                        fmt::format("{}: panic: {}", FQN, details.Error.Text())));
  }
}

}  // namespace fenro::application
