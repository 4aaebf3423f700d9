// The bound-method objects: Call (0) runs a method a service offers pages, by name or id, under a
// context of its own that the page may cancel with CancelCall (10) or the window's end cancels;
// each call is in the processor's table of running calls while its method runs.

#include <utility>
#include <vector>

#include "framework/pkg/application/bindings/call_error.hpp"
#include "framework/pkg/application/page_bridge/lenient_json.hpp"
#include "framework/pkg/application/page_bridge/runtime_objects.hpp"

namespace fenro::application {

namespace {

// What a Call names: the method, by name or else by id, and its JSON arguments.
struct callOptionsRecord {
  std::string MethodName;
  std::uint32_t MethodID = 0;
  std::vector<nlohmann::json> Args;
};

Result<> readRecord(const nlohmann::json& value, callOptionsRecord& options) {
  Result<recordFields> fields = recordFields::of(value, "CallOptions");
  if (!fields) return std::unexpected(fields.error());
  if (auto r = fields->field("methodName", options.MethodName); !r) return r;
  if (auto r = fields->field("methodID", options.MethodID); !r) return r;
  return fields->field("args", options.Args);
}

Result<std::string> callID(const runtimeCall& call) {
  std::optional<std::string> id = call.request.Args.AsMap().String("call-id");
  if (!id || id->empty()) {
    return std::unexpected(errs::NewInvalidBindingCallErrorf("missing argument 'call-id'"));
  }
  return std::move(*id);
}

// The answer as the call log writes it: null for none and for a failure.
std::string answerJSON(const Result<CallAnswer>& answer) {
  if (!answer) return "null";
  return std::visit(
      [](const auto& value) -> std::string {
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return "null";
        } else {
          return nlohmann::json(value).dump(-1, ' ', false,
                                            nlohmann::json::error_handler_t::replace);
        }
      },
      *answer);
}

Error callFailed(const Error& err) {
  // The page receives the method's own call error as JSON either way: the transport finds it in
  // the chain.
  if (const auto* call = errs::As<CallError>(err);
      call != nullptr && call->CallKind() == ErrorKind::RuntimeError) {
    return *errs::WrapBindingCallFailedErrorf(err, "Bound method returned an error");
  }
  return *errs::WrapBindingCallFailedErrorf(err, "failed to call binding");
}

}  // namespace

Result<CallAnswer> processCallMethod(const runtimeCall& call) {
  Result<std::string> id = callID(call);
  if (!id) return std::unexpected(id.error());
  if (call.request.Method != 0) {
    return std::unexpected(
        errs::NewInvalidBindingCallErrorf("unknown method: {}", call.request.Method));
  }
  callOptionsRecord options;
  if (Result<> read = call.request.Args.ToStruct(options); !read) {
    return std::unexpected(
        *errs::WrapInvalidBindingCallErrorf(read.error(), "error parsing call options"));
  }
  MessageProcessor& processor = call.processor;
  if (processor.logger().Enabled(logging::Level::Debug)) {
    logging::Value method = options.MethodName.empty() ? logging::Value(options.MethodID)
                                                       : logging::Value(options.MethodName);
    processor.Debug("Binding call started:", {{"id", *id}, {"method", method}});
  }

  // The page aborting its request does not cancel the call: only CancelCall or the window's end
  // does.
  auto [ctx, cancel] = conc::WithCancel(conc::Background());
  std::optional<unsigned> windowID;
  if (call.window) windowID = call.window->ID();
  if (!processor.registerCall(*id, cancel, windowID)) {
    cancel();
    return std::unexpected(errs::NewInvalidBindingCallErrorf("ambiguous call id: {}", *id));
  }
  struct ended {
    MessageProcessor& processor;
    const std::string& id;
    conc::CancelFunc cancel;
    ~ended() {
      cancel();
      processor.forgetCall(id);
    }
  } end{processor, *id, cancel};

  std::shared_ptr<const BoundMethod> method = options.MethodName.empty()
                                                  ? processor.bindings().GetByID(options.MethodID)
                                                  : processor.bindings().Get(options.MethodName);
  if (!method) {
    if (!options.MethodName.empty()) {
      return std::unexpected(
          errs::NewBindingCallFailedErrorf("unknown bound method name '{}'", options.MethodName));
    }
    return std::unexpected(
        errs::NewBindingCallFailedErrorf("unknown bound method id {}", options.MethodID));
  }

  Result<CallAnswer> answer = method->Call({.Context = ctx, .Window = call.window}, options.Args);
  if (processor.logger().Enabled(logging::Level::Debug)) {
    processor.Debug("Binding call complete:",
                    {{"id", *id},
                     {"method", method->FQN},
                     {"args", nlohmann::json(options.Args)
                                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)},
                     {"result", answerJSON(answer)}});
  }
  if (!answer) return std::unexpected(callFailed(answer.error()));
  return answer;
}

Result<CallAnswer> processCancelCallMethod(const runtimeCall& call) {
  Result<std::string> id = callID(call);
  if (!id) return std::unexpected(id.error());
  // The cancelled call answers its own request once its method returns.
  if (call.processor.cancelCall(*id))
    call.processor.Debug("Binding call cancelled:", {{"id", *id}});
  return actedAnswer();
}

}  // namespace fenro::application
