/*
 * Drives the message processor through a test application, sending calls by object and method
 * number and comparing the answers as short texts that begin with "json", "text" or "error". The
 * tests cover which objects need a window, how the window is chosen, what is logged, and how a
 * panicking handler is contained. Method 6.18 returns the window's name, so its answer shows which
 * window a call reached.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/pkg/application/testing/runtime_call_testing.hpp"
#include "framework/pkg/application/testing/window_testing.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {
namespace {

using testing::runtimeCallApp;
using testing::shown;

// The same processor is tried first without windows and then with one, since object 13 fails
// differently in each state: on the missing window first, on the unknown number second.
TEST(MessageProcessor, ObjectsThatNeedAWindowFailWithoutOneAndTheOthersRunWithout) {
  runtimeCallApp calls;
  struct callCase {
    std::int64_t object;
    std::int64_t method;
    std::string want;
  };
  // No window at all: System, Application, Events and Call need none.
  const std::vector<callCase> windowless = {
      {8, 0, "json false"},
      {3, 0, R"(json false)"},
      {2, 9, "error Invalid application call: unknown method 9"},
      {0, 0, "error Invalid binding call: missing argument 'call-id'"},
      {6, 18, "error Invalid runtime call: window '' not found"},
      {1, 1, "error Invalid runtime call: window '' not found"},
      {13, 0, "error Invalid runtime call: window '' not found"},
      {-1, 0, "error Invalid runtime call: window '' not found"},
  };
  for (const auto& c : windowless) {
    // Only the event call gets arguments, because without a name it would fail before it is
    // emitted.
    std::string args = c.object == 3 ? R"({"name":"x"})" : "";
    EXPECT_EQ(shown(calls.call(c.object, c.method, args)), c.want) << c.object << "." << c.method;
  }

  auto main = calls.window("main");
  // With a window every object is found by its number; numbers outside the table are not.
  const std::vector<callCase> withWindow = {
      {6, 18, "text main"},
      {1, 9, "error Invalid clipboard call: unknown method: 9"},
      {4, 9, "error Invalid context menu call: unknown method: 9"},
      {5, 9, "error Invalid dialog call: unknown method: 9"},
      {7, 9, "error Invalid screens call: Unknown method: 9"},
      {8, 9, "error Invalid system call: unknown method: 9"},
      {9, 9, "error Invalid browser call: unknown method: 9"},
      {3, 9, "error Invalid events call: unknown method: 9"},
      {10, 9, "error Invalid binding call: missing argument 'call-id'"},
      {11, 0, "error Invalid iOS call: iOS methods not available on this platform"},
      {12, 5, "error Invalid Android call: Android methods not available on this platform"},
      {13, 0, "error Invalid runtime call: unknown object 13"},
  };
  // Method 9 lies outside the tables of the objects it is sent to, so each answer comes from that
  // object's own handler and proves that dispatch reached it. The mobile objects refuse every
  // method number alike.
  for (const auto& c : withWindow) {
    EXPECT_EQ(shown(calls.call(c.object, c.method)), c.want) << c.object << "." << c.method;
  }
}

TEST(MessageProcessor, TheWindowIsChosenByNameThenByIdThenAnyOne) {
  runtimeCallApp calls;
  auto main = calls.window("main");
  auto chat = calls.window("chat");
  struct choice {
    const char* what;
    std::string name;
    std::uint32_t id;
    std::string want;
  };
  const std::vector<choice> cases = {
      {"by name", "chat", 0, "text chat"},
      {"by name before id", "chat", main->ID(), "text chat"},
      {"by id", "", chat->ID(), "text chat"},
      {"a name no window has, even with an id", "gone", main->ID(),
       "error Invalid runtime call: window 'gone' not found"},
      {"an id no window has", "", 999, "error Invalid runtime call: window '999' not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(calls.call(6, 18, "", c.name, c.id)), c.want) << c.what;
  }
  // With neither name nor id the first window of the host's list is taken; the test does not fix
  // that list's order, so either name passes.
  std::string any = shown(calls.call(6, 18));
  EXPECT_TRUE(any == "text main" || any == "text chat") << any;
  // Comes from the unknown-id case above: the failed lookup is logged as well as reported to the
  // caller.
  EXPECT_NE(calls.log().find(R"("msg":"Window ID not found:","id":999)"), std::string::npos)
      << calls.log();
}

TEST(MessageProcessor, TwoWindowsOfOneNameEachGetTheirOwnPagesCalls) {
  runtimeCallApp calls;
  auto first = calls.window("twin");
  auto second = calls.window("twin");
  // A lookup by name alone would find the same twin on both turns, and the check on the other
  // would fail. Comparing the whole list also shows that the call arrived exactly once.
  for (const auto& window : {first, second}) {
    ASSERT_TRUE(calls.callFrom(*window, 6, 24, R"({"x":7,"y":8})"));
    EXPECT_EQ(calls.native(*window).callsStartingWith("setPosition"),
              std::vector<std::string>{"setPosition 7 8"});
    calls.native(*window).clearCalls();
  }
}

TEST(MessageProcessor, EachCallIsLoggedWithItsObjectMethodAndArguments) {
  runtimeCallApp calls;
  auto main = calls.window("main");
  ASSERT_TRUE(calls.callFrom(*main, 6, 33, R"({"width":640,"height":480})"));
  // CancelCall is named "Cancel" whatever the method number, here 3. Cancelling an id that no call
  // runs under still succeeds.
  ASSERT_TRUE(calls.callFrom(*main, 10, 3, R"({"call-id":"c1"})"));
  (void)calls.callFrom(*main, 6, 99);
  (void)calls.call(6, 18, "", "nowhere");
  const std::string log = calls.log();
  EXPECT_NE(
      log.find(
          R"("msg":"Runtime call:","method":"Window.SetSize","args":"{\"width\":640,\"height\":480}")"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find(R"("msg":"Runtime call:","method":"CancelCall.Cancel")"), std::string::npos);
  // Method 99 is past the window table, so the name after the dot is empty. The closing quote in
  // the search below keeps it from stopping at "Window.SetSize", and nothing logged after this
  // entry may be another runtime call.
  EXPECT_NE(log.find(R"("msg":"Runtime call:","method":"Window.","args":"")"), std::string::npos);
  // A call for a window that is not there is not logged as a call.
  EXPECT_EQ(log.find("Runtime call:", log.find("Window.\"")), std::string::npos);
}

// A window whose name query panics, standing in for a handler that panics.
class panickingWindow final : public testing::inertWindow {
 public:
  // Throws only while armed, so the window can be registered and later answer normally.
  std::string Name() const override {
    if (armed) panics::Panic("name lost");
    return "panicky";
  }
  unsigned ID() const override { return 4242; }
  mutable bool armed = false;
};

TEST(MessageProcessor, APanicInAHandlerReachesThePanicHandlerAndFailsTheCall) {
  // Shared with the handler, so the test can still read it after the options are moved into the
  // application.
  auto panicked = std::make_shared<testing::seenList<std::string>>();
  Options options;
  options.PanicHandler = [panicked](const PanicDetails& details) {
    panicked->add(details.Error.Text());
  };
  runtimeCallApp calls(std::move(options));
  auto window = std::make_shared<panickingWindow>();
  calls.app().Window.Add(window);
  window->armed = true;
  // The window is addressed by id with an empty name, because choosing by name would query Name()
  // outside the guarded dispatch. This way the panic rises inside the handler.
  EXPECT_EQ(shown(calls.call(6, 18, "", "", window->ID())),
            "error Invalid runtime call: runtime panic detected!");
  EXPECT_EQ(panicked->get(), std::vector<std::string>{"name lost"});
  // The application goes on.
  window->armed = false;
  // The same window now answers, so the caught panic left the processor usable.
  EXPECT_EQ(shown(calls.call(6, 18, "", "", window->ID())), "text panicky");
}

}  // namespace
}  // namespace fenro::application
