/*
 * Checks what a page gets back from a call, from raw JSON arguments to the final answer. A fixture
 * binds greeter, call() parses the arguments and runs the method, and answered() flattens the
 * outcome into one line of text, so that most cases are pairs of strings. Panics are followed
 * further, to the handler or to the log.
 */
#include "framework/pkg/application/bindings/bound_method.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/pkg/application/bindings/bindings.hpp"
#include "framework/pkg/application/bindings/bound_services_testing.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/logging/json_handler.hpp"
#include "framework/pkg/logging/sink.hpp"

namespace fenro::application {
namespace {

using namespace bindingstest;

// "text <t>", "json <j>", "none", or "<kind> <message> [cause <json>]" for a call error.
std::string answered(const Result<CallAnswer>& answer) {
  if (!answer) {
    // A failure of another error type gets its own wording, so it can't match an expected call
    // error by accident.
    const auto* call = errs::As<CallError>(answer.error());
    if (call == nullptr) return "not a call error: " + answer.error().Text();
    std::string text = std::string(errorKindName(call->CallKind())) + " " + call->Message();
    if (call->CauseJSON()) text += " cause " + *call->CauseJSON();
    return text;
  }
  // A lone string result is kept apart from JSON, so "text one" and "json \"one\"" are different
  // answers.
  if (const auto* text = std::get_if<std::string>(&*answer)) return "text " + *text;
  if (const auto* json = std::get_if<nlohmann::json>(&*answer)) return "json " + json->dump();
  return "none";
}

class BoundMethods : public ::testing::Test {
 protected:
  // The body runs after all members are initialized, so bindings_ is ready even though it is
  // declared further down.
  BoundMethods() { EXPECT_TRUE(bindings_.Add(std::make_shared<greeter>(), nullptr)); }

  // Takes the arguments as a JSON array in text form. The method must be bound, because the
  // pointer from Get is used unchecked.
  std::string call(std::string_view method, std::string args) {
    std::vector<nlohmann::json> list;
    for (auto& each : nlohmann::json::parse(args)) list.push_back(each);
    return answered(bindings_.Get("fenro.application.bindingstest.greeter." + std::string(method))
                        ->Call({}, list));
  }

  std::shared_ptr<logging::MemorySink> log_ = std::make_shared<logging::MemorySink>();
  testing::seenList<std::string> panics_;
  // Declared last because its initializer uses log_ and its panic handler refers to panics_; both
  // must exist first and are destroyed after it.
  Bindings bindings_{
      {.Logger = logging::Logger(std::make_shared<logging::JSONHandler>(log_)),
       .PanicHandler = [this](const PanicDetails& d) { panics_.add(d.Error.Text()); }}};
};

TEST_F(BoundMethods, ArgumentsAreCountedAndReadForTheirParametersTypes) {
  const std::string add = "fenro.application.bindingstest.greeter.Add";
  // Count errors include the context and have no cause, since nothing was decoded: Add with
  // [1,2,3] reports 4. Decoding errors number the page's own arguments from 0, so the "2" in
  // [1,"2"] is #1. 3000000000 is an integer but above int32's 2147483647, hence "does not fit",
  // whereas 2.5 is no integer at all. A null becomes the zero value, which makes [2,null] add up
  // to 2 and gives Sum an empty list.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Add [2]", "TypeError " + add + " expects 3 arguments, got 2"},
      {"Add [1,2,3]", "TypeError " + add + " expects 3 arguments, got 4"},
      {"Greet []",
       "TypeError fenro.application.bindingstest.greeter.Greet expects 1 arguments, got 0"},
      {"Nothing [1]",
       "TypeError fenro.application.bindingstest.greeter.Nothing expects 0 arguments, got 1"},
      {"Greet [5]", "TypeError could not parse argument #0: cannot read 5 as string cause {}"},
      {R"(Add [1,"2"])",
       "TypeError could not parse argument #1: cannot read a JSON string as int32 cause {}"},
      {"Add [1,2.5]", "TypeError could not parse argument #1: cannot read 2.5 as int32 cause {}"},
      {"Add [3000000000,1]",
       "TypeError could not parse argument #0: number 3000000000 does not fit int32 cause {}"},
      {R"(Sum [[1,"x"]])",
       "TypeError could not parse argument #0: element 1: cannot read a JSON string as int32 cause "
       "{}"},
      {R"(Maybe ["yes"])",
       "TypeError could not parse argument #0: cannot read a JSON string as bool cause {}"},
      {R"(Mirror [{"x":1}])",
       "TypeError could not parse argument #0: [json.exception.out_of_range.403] key 'y' not found "
       "cause {}"},
      // Values a page sends in the right form.
      {"Add [2,3]", "json 5"},
      {"Add [2,null]", "json 2"},
      {"Sum [[1,2,3]]", "json 6"},
      {"Sum [null]", "json 0"},
      {R"(Mirror [{"x":1,"y":2}])", R"(json {"x":2,"y":1})"},
      {R"(Greet ["Ann"])", "text Hello Ann"},
  };
  for (const auto& [line, want] : cases) {
    // Only the first blank separates the method from its arguments, so the JSON itself may contain
    // blanks.
    const std::size_t blank = line.find(' ');
    EXPECT_EQ(call(line.substr(0, blank), line.substr(blank + 1)), want) << line;
  }
}

TEST_F(BoundMethods, ResultsBecomeTheAnswerAndErrorsARuntimeError) {
  // A tuple becomes a JSON array, and a Result<> without an error leaves nothing to answer. In
  // Twice the value 7 is dropped because errors are present; their messages are joined by a line
  // break and their causes by an array.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Both []", R"(json [1,"one"])"},
      {"Nothing []", "none"},
      {"Maybe [false]", "none"},
      {"Maybe [true]", "RuntimeError asked to fail cause {}"},
      {"Add [-1,2]", "RuntimeError negative numbers are not added cause {}"},
      {"Twice []", "RuntimeError first\nsecond cause [{},{}]"},
  };
  for (const auto& [line, want] : cases) {
    const std::size_t blank = line.find(' ');
    EXPECT_EQ(call(line.substr(0, blank), line.substr(blank + 1)), want) << line;
  }
}

TEST_F(BoundMethods, APanicEndsTheCallAsARuntimeErrorAndReachesThePanicHandler) {
  // No " cause" follows the message, because Call builds the error for a panic without one.
  EXPECT_EQ(
      call("Panics", "[]"),
      "RuntimeError fenro.application.bindingstest.greeter.Panics: panic: bound method broke");
  // Exactly one entry: the handler receives the bare panic text, without the method's name that
  // the page's message carries.
  EXPECT_EQ(panics_.get(), std::vector<std::string>{"bound method broke"});
  // Without a panic handler the panic is logged.
  Bindings unhandled({.Logger = logging::Logger(std::make_shared<logging::JSONHandler>(log_))});
  ASSERT_TRUE(unhandled.Add(std::make_shared<greeter>(), nullptr));
  EXPECT_EQ(
      answered(unhandled.Get("fenro.application.bindingstest.greeter.Panics")->Call({}, {})),
      "RuntimeError fenro.application.bindingstest.greeter.Panics: panic: bound method broke");
  // In the raw string \n is a backslash and an n, which is how the JSON log writes the line break
  // before the stack trace. The trace itself varies and is not compared.
  EXPECT_NE(
      log_->Text().find(R"("level":"ERROR","msg":"panic in bound method )"
                        R"(fenro.application.bindingstest.greeter.Panics: bound method broke\n)"),
      std::string::npos)
      << log_->Text();
}

}  // namespace
}  // namespace fenro::application
