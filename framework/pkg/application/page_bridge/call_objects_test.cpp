/*
 * Runs bound-method calls as a page would make them, through an application with a few test
 * services, and compares the answers in their text form. The fixture offers a greeter, whose
 * methods return at once, and a waiter, whose Wait holds a call open until it is cancelled. Tests
 * of cancelling run Wait in a second thread, wait for its started signal, then end it by id or by
 * closing the window. The last test uses an application of its own, whose start has to fail.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/internal/hash/hash.hpp"
#include "framework/pkg/application/bindings/bound_services_testing.hpp"
#include "framework/pkg/application/testing/runtime_call_testing.hpp"

namespace fenro::application {
namespace {

using testing::runtimeCallApp;
using testing::shown;

constexpr std::int64_t callObject = 0;
constexpr std::int64_t cancelObject = 10;
const std::string greeterPrefix = "fenro.application.bindingstest.greeter.";
const std::string waitName = "fenro.application.bindingstest.waiter.Wait";

class CallObjects : public ::testing::Test {
 protected:
  CallObjects() : calls_(withServices(waiter_)) {}

  static Options withServices(const std::shared_ptr<bindingstest::waiter>& waiter) {
    Options options;
    options.Services = {Service::New(std::make_shared<bindingstest::greeter>()),
                        Service::New(waiter)};
    // Id 7 stands for the hash of Both's full name, so a call with methodID 7 runs Both and
    // answers [1,"one"].
    options.BindAliases = {{7, internal::hash::Fnv("fenro.application.bindingstest.greeter.Both")}};
    return options;
  }

  // This body runs before the members are destroyed, so Wait is cancelled before running_ joins
  // its thread. Without the cancel that join could wait on a call nobody ends.
  ~CallObjects() override {
    // A call the test failed to end must not outlive the fixture.
    (void)calls_.processor().cancelCall("w");
  }

  // The page's Wait call "w" from `window`, run in a task of its own; its answer once it ends.
  conc::Cell<std::string> wait(std::shared_ptr<WebviewWindow> window) {
    // The pieces join to
    // {"call-id":"w","methodName":"fenro.application.bindingstest.waiter.Wait"}.
    const std::string args = R"({"call-id":"w","methodName":")" + waitName + R"("})";
    conc::Cell<std::string> answer;
    // The thread sets its own copy of the cell and the test reads the returned one; both refer to
    // the same value. The captured window pointer keeps the window alive for the call.
    running_ = std::jthread([this, window, args, answer] {
      answer.Set(shown(calls_.callFrom(*window, callObject, 0, args)));
    });
    return answer;
  }

  // The order of these members matters. waiter_ is built before calls_, whose options need it, and
  // running_ is destroyed first, so its thread has ended before calls_ goes.
  std::shared_ptr<bindingstest::waiter> waiter_ = std::make_shared<bindingstest::waiter>();
  runtimeCallApp calls_;
  std::jthread running_;
};

TEST_F(CallObjects, AMethodIsFoundByNameIdOrAliasAndTheWindowIsItsCaller) {
  auto main = calls_.window("main");
  // A method's id is the hash of its full name, prefix included.
  const std::uint32_t greetID = internal::hash::Fnv(greeterPrefix + "Greet");
  struct callCase {
    std::string args;
    std::string want;
  };
  const std::vector<callCase> cases = {
      {R"({"call-id":"1","methodName":")" + greeterPrefix + R"(Greet","args":["Ann"]})",
       "text Hello Ann"},
      {R"({"call-id":"2","methodID":)" + std::to_string(greetID) + R"(,"args":["Bo"]})",
       "text Hello Bo"},
      {R"({"call-id":"3","methodID":7})", R"(json [1,"one"])"},
      {R"({"call-id":"4","methodName":")" + greeterPrefix + R"(Caller"})", "text main"},
      {R"({"call-id":"5","methodName":"nowhere.Greet"})",
       "error Binding call failed: unknown bound method name 'nowhere.Greet'"},
      {R"({"call-id":"6","methodID":12345})",
       "error Binding call failed: unknown bound method id 12345"},
      {R"({"call-id":"7","methodName":5})",
       "error Invalid binding call: error parsing call options: "},
      {R"({"methodName":"x"})", "error Invalid binding call: missing argument 'call-id'"},
  };
  for (const auto& c : cases) {
    const std::string got = shown(calls_.callFrom(*main, callObject, 0, c.args));
    // Only the start is compared, so a case may leave the end of a message open, as the one with
    // methodName 5 does after "error parsing call options: ".
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.args;
  }
  // A call that ended left nothing running: its id may be used again.
  EXPECT_EQ(shown(calls_.callFrom(*main, callObject, 0, cases[0].args)), "text Hello Ann");
}

TEST_F(CallObjects, ARunningCallIsCancelledByItsIdAndItsIdIsAmbiguousMeanwhile) {
  auto main = calls_.window("main");
  conc::Cell<std::string> answer = wait(main);
  // A call is registered before its method runs, so once Wait has started, the id "w" is surely
  // taken.
  ASSERT_TRUE(waiter_->started.WaitFor(std::chrono::seconds(20)));
  EXPECT_EQ(
      shown(calls_.callFrom(*main, callObject, 0,
                            R"({"call-id":"w","methodName":")" + greeterPrefix + R"(Nothing"})")),
      "error Invalid binding call: ambiguous call id: w");
  // Cancelling an id that runs nothing is no failure.
  EXPECT_EQ(shown(calls_.callFrom(*main, cancelObject, 0, R"({"call-id":"other"})")), "json {}");
  // The cancel request gets its own "json {}"; the text "cancelled" comes back on the Wait call,
  // once the method returns.
  EXPECT_EQ(shown(calls_.callFrom(*main, cancelObject, 0, R"({"call-id":"w"})")), "json {}");
  const std::string* ended = answer.WaitFor(std::chrono::seconds(20));
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(*ended, "text cancelled");
}

TEST_F(CallObjects, AWindowsEndCancelsItsRunningCalls) {
  auto main = calls_.window("main");
  conc::Cell<std::string> answer = wait(main);
  ASSERT_TRUE(waiter_->started.WaitFor(std::chrono::seconds(20)));
  main->Close();
  // No answer within the limit gives a null pointer, which the next line turns into a test failure
  // instead of a hang.
  const std::string* ended = answer.WaitFor(std::chrono::seconds(20));
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(*ended, "text cancelled");
}

TEST(BindingAtStartUp, AServiceWhoseMethodsCannotBeBoundStopsTheStartAndIsNotCallable) {
  Options options;
  // The greeter comes first and is bound by the time twice fails, which is why it is still found
  // after the failed start.
  options.Services = {Service::New(std::make_shared<bindingstest::greeter>()),
                      Service::New(std::make_shared<bindingstest::twice>(), {.Name = "twice"})};
  testing::runningApp r(std::move(options));
  r.start();
  Result<> ran = r.wait();
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().Text(),
            "error starting service 'twice': cannot bind service methods: bound method "
            "'fenro.application.bindingstest.twice.One' is already registered. Please note that "
            "you can register at most one service of each type; additional instances must be "
            "wrapped in dedicated structs");
  EXPECT_NE(r.app->bindings->Get(greeterPrefix + "Greet"), nullptr);
  EXPECT_EQ(r.app->bindings->Get("fenro.application.bindingstest.twice.One"), nullptr);
}

}  // namespace
}  // namespace fenro::application
