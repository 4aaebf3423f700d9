/*
 * Exercises the registry through real service classes: which names, ids and type lists a service
 * gets, why a whole service is refused, and whose JSON becomes an error's cause. Each test builds
 * its own Bindings, so nothing carries over between tests, but within a test the order of Add
 * calls matters because later services are checked against earlier ones. The expected ids are
 * computed with the same hash function that the registry uses, so the tests hold no literal hash
 * values.
 */
#include "framework/pkg/application/bindings/bindings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/internal/hash/hash.hpp"
#include "framework/pkg/application/bindings/bound_services_testing.hpp"
#include "framework/pkg/logging/json_handler.hpp"
#include "framework/pkg/logging/sink.hpp"

namespace fenro::application {
namespace {

using namespace bindingstest;

// The namespace of the test services with dots in place of "::"; it must follow any renaming of
// that namespace.
constexpr std::string_view prefix = "fenro.application.bindingstest.";

std::string fqn(std::string_view rest) {
  return std::string(prefix) + std::string(rest);
}

// Reduces parameters to their type names, in order, so that a whole signature can be compared as
// one vector.
std::vector<std::string> typeNames(const std::vector<Parameter>& parameters) {
  std::vector<std::string> names;
  for (const auto& p : parameters) names.push_back(p.TypeName);
  return names;
}

TEST(Bindings, ADeclaredServiceBindsItsMethodsUnderTheirFullNamesAndHashes) {
  auto log = std::make_shared<logging::MemorySink>();
  // Alias 77 is set up before the service is added, since the alias table is fixed at
  // construction. Registration is logged at Debug level, so the handler is opened to that level
  // for the log check at the end.
  Bindings bindings({.MarshalError = nullptr,
                     .Aliases = {{77, internal::hash::Fnv(fqn("greeter.Add"))}},
                     .Logger = logging::Logger(std::make_shared<logging::JSONHandler>(
                         log, logging::HandlerOptions{.level = logging::Level::Debug})),
                     .PanicHandler = nullptr});
  ASSERT_TRUE(bindings.Add(std::make_shared<greeter>(), nullptr));

  struct boundCase {
    std::string name;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
  };
  // The inputs include the context, so Add lists three although a page sends two. A Result<int> is
  // listed as its value and then "error", while a tuple gives one entry for each part, as Twice
  // shows with "int32", "error", "error".
  const std::vector<boundCase> cases = {
      {"Greet", {"string"}, {"string"}},
      {"Add", {"CallContext", "int32", "int32"}, {"int32", "error"}},
      {"Sum", {"std::vector<int32>"}, {"int32"}},
      {"Mirror",
       {"fenro::application::bindingstest::point"},
       {"fenro::application::bindingstest::point"}},
      {"Both", {}, {"int32", "string"}},
      {"Nothing", {}, {}},
      {"Maybe", {"bool"}, {"error"}},
      {"Twice", {}, {"int32", "error", "error"}},
  };
  for (const auto& c : cases) {
    std::shared_ptr<const BoundMethod> method = bindings.Get(fqn("greeter." + c.name));
    ASSERT_NE(method, nullptr) << c.name;
    EXPECT_EQ(method->Name, c.name);
    EXPECT_EQ(method->String(), fqn("greeter." + c.name));
    EXPECT_EQ(method->ID, internal::hash::Fnv(method->FQN)) << c.name;
    // Compares pointers, not contents: both indexes must hand out the very same object.
    EXPECT_EQ(bindings.GetByID(method->ID), method) << c.name;
    EXPECT_EQ(typeNames(method->Inputs), c.inputs) << c.name;
    EXPECT_EQ(typeNames(method->Outputs), c.outputs) << c.name;
  }
  // The service's own start-up is never offered to pages.
  EXPECT_EQ(bindings.Get(fqn("greeter.ServiceStartup")), nullptr);
  // Aliases serve lookups by id, never by name.
  EXPECT_EQ(bindings.GetByID(77), bindings.Get(fqn("greeter.Add")));
  EXPECT_EQ(bindings.Get("77"), nullptr);
  // 78 is neither an alias nor the hash of a bound name, so the lookup ends in null.
  EXPECT_EQ(bindings.GetByID(78), nullptr);

  // The JSON library sorts object keys, which puts "id" first whatever the order of assignment.
  // "comments" and the parameter's "name" are absent because they are empty.
  EXPECT_EQ(
      nlohmann::json(*bindings.Get(fqn("greeter.Maybe"))).dump(),
      fmt::format(
          R"({{"id":{},"inputs":[{{"type":"bool"}}],"name":"Maybe","outputs":[{{"type":"error"}}]}})",
          internal::hash::Fnv(fqn("greeter.Maybe"))));
  // The alias attribute follows the name and the id, so the search string also fixes the order of
  // the three.
  const std::string lines = log->Text();
  EXPECT_NE(
      lines.find(fmt::format(R"("msg":"Registering bound method:","fqn":"{}","id":{},"alias":77)",
                             fqn("greeter.Add"), internal::hash::Fnv(fqn("greeter.Add")))),
      std::string::npos)
      << lines;
}

// The refused services are tried against a registry that already holds greeter and left. Each case
// fails for a different reason, and the lookups afterwards show that the earlier bindings are
// intact.
TEST(Bindings, AServiceThatCannotBeBoundWholeBindsNothing) {
  Bindings bindings({});
  ASSERT_TRUE(bindings.Add(std::make_shared<greeter>(), nullptr));
  ASSERT_TRUE(bindings.Add(std::make_shared<left>(), nullptr));
  // The first clashing method ends the check, so the message names just one. It is Add although
  // greeter declares Greet first, so the expectation depends on the order in which getMethods
  // returns the methods.
  const std::string again =
      "bound method '" + fqn("greeter.Add") +
      "' is already registered. Please note that you can register at most one service of each "
      "type; additional instances must be wrapped in dedicated structs";
  // Checks the premise of the collision cases: if the hash or the namespace changed, these names
  // would no longer collide, and the test stops here instead of failing later with a misleading
  // message.
  ASSERT_EQ(internal::hash::Fnv(fqn("left.MrJRHWUpN")),
            internal::hash::Fnv(fqn("right.MqKNntyYy")));
  ASSERT_EQ(internal::hash::Fnv(fqn("collider.MCxNGglLV")),
            internal::hash::Fnv(fqn("collider.MfAkTVgbJ")));
  // The method being added comes first in the message and the one that already has the id second;
  // swapping the arguments would break both collision cases.
  auto collision = [](std::string_view added, std::string_view bound) {
    return fmt::format(
        "oh wow, we're sorry about this! Amazingly, a hash collision was detected for method "
        "'{}' (it generates the same hash as '{}'). To use this method, please rename it. Sorry :(",
        fqn(added), fqn(bound));
  };
  struct refusal {
    const char* what;
    Result<> added;
    std::string want;
  };
  // The Add calls run while this list is built, from top to bottom, so all refusals have happened
  // before the loop looks at the first one.
  const std::vector<refusal> cases = {
      {"a second instance of a type", bindings.Add(std::make_shared<greeter>(), nullptr), again},
      {"one name declared twice", bindings.Add(std::make_shared<twice>(), nullptr),
       "bound method '" + fqn("twice.One") +
           "' is already registered. Please note that you can register at most one service of "
           "each type; additional instances must be wrapped in dedicated structs"},
      {"an id another service's method has", bindings.Add(std::make_shared<right>(), nullptr),
       collision("right.MqKNntyYy", "left.MrJRHWUpN")},
      {"two methods of one service with one id",
       bindings.Add(std::make_shared<collider>(), nullptr),
       collision("collider.MfAkTVgbJ", "collider.MCxNGglLV")},
      {"a class template's instance", bindings.Add(std::make_shared<box<int>>(), nullptr),
       "fenro.application.bindingstest.box<int> is a generic type. Generic bound types are not "
       "supported"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.added) << c.what;
    EXPECT_EQ(c.added.error().Text(), c.want) << c.what;
  }
  // Nothing of a refused service was bound, not even its methods that passed.
  EXPECT_EQ(bindings.Get(fqn("twice.One")), nullptr);
  // Fine is declared before the colliding method and passes the checks itself, so finding it here
  // would mean that methods are published before the whole service is checked.
  EXPECT_EQ(bindings.Get(fqn("right.Fine")), nullptr);
  EXPECT_EQ(bindings.Get(fqn("collider.MCxNGglLV")), nullptr);
  EXPECT_EQ(bindings.GetByID(internal::hash::Fnv(fqn("left.MrJRHWUpN")))->FQN,
            fqn("left.MrJRHWUpN"));
  // A service that declares nothing binds nothing, and is no error.
  EXPECT_TRUE(bindings.Add(std::make_shared<plain>(), nullptr));
  // Even a type that is not a class counts as a service without methods.
  EXPECT_TRUE(bindings.Add(std::make_shared<int>(3), nullptr));
}

TEST(Bindings, AnErrorsCauseComesFromTheServicesMarshallerThenTheApplicationsThenTheDefault) {
  // Each marshaller answers for one error text and returns nullopt for the rest, so the JSON in a
  // cause shows which of them was responsible.
  Bindings bindings({.MarshalError = [](const Error& err) -> std::optional<std::string> {
    if (err.Text() == "asked to fail") return R"({"by":"application"})";
    return std::nullopt;
  }});
  auto service = [](const Error& err) -> std::optional<std::string> {
    if (err.Text() == "negative numbers are not added") return R"({"by":"service"})";
    return std::nullopt;
  };
  ASSERT_TRUE(bindings.Add(std::make_shared<greeter>(), service));
  // Works only for calls that fail with a CallError, since the error is read without a check;
  // "none" stands for a call error without a cause.
  auto causeOf = [&](std::string_view method, std::vector<nlohmann::json> args) {
    Result<CallAnswer> answer = bindings.Get(fqn(method))->Call({}, args);
    const auto* call = errs::As<CallError>(answer.error());
    return call->CauseJSON().value_or("none");
  };
  // Four routes: the service knows the first error; it passes on the second, which the application
  // knows; neither knows the decoding error of the third, so the default gives {}. Twice returns
  // two errors, and their causes are joined in an array.
  EXPECT_EQ(causeOf("greeter.Add", {-1, 2}), R"({"by":"service"})");
  EXPECT_EQ(causeOf("greeter.Maybe", {true}), R"({"by":"application"})");
  EXPECT_EQ(causeOf("greeter.Greet", {5}), "{}");
  EXPECT_EQ(causeOf("greeter.Twice", {}), "[{},{}]");
}

}  // namespace
}  // namespace fenro::application
