#pragma once

// One method of a service that pages may call: its names, its parameters and results, its id, and
// the call that decodes the page's JSON arguments into the method's parameters and its results
// into the call's answer. BoundMethodList (method_list.hpp) makes them from a service's
// declaration; Bindings keeps them.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/pkg/application/bindings/call_context.hpp"
#include "framework/pkg/application/bindings/error_marshal.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {

struct Parameter {
  // Never filled: C++ keeps no parameter names.
  std::string Name;
  // The type as typeNameOf names it ("string", "error" ...).
  std::string TypeName;

  [[nodiscard]] bool IsType(std::string_view name) const { return TypeName == name; }
  [[nodiscard]] bool IsError() const { return IsType("error"); }
};

// {"name" (when set), "type"}.
void to_json(nlohmann::json& j, const Parameter& parameter);

class BoundMethod {
 public:
  // Decodes the JSON arguments (the context excluded) into the parameters, calls the method and
  // collects its results; a decoding failure's cause is `marshal`'s JSON for it.
  using invokeFunc = std::function<Result<CallAnswer>(const CallContext& ctx,
                                                      const std::vector<nlohmann::json>& args,
                                                      const ErrorMarshaler& marshal)>;
  using panicReport = std::function<void(const BoundMethod& method, const panics::PanicDetails&)>;

  std::string Name;
  // The service type's namespaces, the type's name and the method's name, joined by ".".
  std::string FQN;
  std::string Comments;
  // Every parameter, the context included.
  std::vector<Parameter> Inputs;
  std::vector<Parameter> Outputs;
  std::uint32_t ID = 0;

  // Checks the count of arguments, decodes them and calls the method. Argument errors are call
  // errors of kind TypeError, the method's errors one of kind RuntimeError; a panic inside the
  // method is reported (onPanic) and answered as a RuntimeError too.
  [[nodiscard]] Result<CallAnswer> Call(const CallContext& ctx,
                                        const std::vector<nlohmann::json>& args) const;
  [[nodiscard]] const std::string& String() const { return FQN; }

  // The first parameter takes the call's context.
  bool needsContext = false;
  invokeFunc invoke;
  // Set by Bindings::Add; defaultMarshalError until then.
  ErrorMarshaler marshalError;
  panicReport onPanic;
};

// {"name", "comments" (when set), "inputs" and "outputs" (when not empty), "id"}.
void to_json(nlohmann::json& j, const BoundMethod& method);

}  // namespace fenro::application
