/*
 * Checks how New starts an application: defaults, the once-per-process rule, the helper-mode check
 * and the single-instance hand-off. The cases replace platform behaviour through testing::parts()
 * inside the child process, call New there, and let the parent compare the exit status and
 * standard error with what is expected. Since the child's state dies with it, a replaced part or a
 * built application does not leak into the next case.
 */
#include "framework/pkg/application/core/app.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include "framework/pkg/application/single_instance/single_instance.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"

namespace fenro::application {
namespace {

// New builds the one application of a process, so each case runs in a child process of its own
// and reports through its exit status and output.

void expectOrExit(bool condition, const char* what) {
  // A failed gtest expectation inside the child would not reach the parent, so failure is turned
  // into exit status 2. No case here expects 2, which makes a failed check show up as a wrong exit
  // code, with its text on standard error.
  if (!condition) {
    std::fprintf(stderr, "failed: %s\n", what);
    std::_Exit(2);
  }
}

int currentProcessID() {
#ifdef _WIN32
  return _getpid();
#else
  return getpid();
#endif
}

// The first New gets a server set-up but no names, so the given values must survive while the
// empty ones are filled. The second passes the name "Other" and must get the same pointer back
// with the old name still in place. The helper check counts 1 after the first call and 2 after the
// second.
TEST(NewDeathTest, AppliesTheDefaultsAndASecondNewChangesNothing) {
  EXPECT_EXIT(
      {
        int helperChecks = 0;
        testing::parts() = {};
        testing::parts().handleHelperMode = [&]() -> Result<> {
          ++helperChecks;
          return {};
        };
        Options given;
        given.Server.Host = "0.0.0.0";
        given.Server.Port = 34115;
        given.Server.WebSocketOrigins.push_back("https://a.test");
        App* first = New(given);
        const Options& options = first->options();
        expectOrExit(first->GetPID() == currentProcessID(), "the process's id");
        expectOrExit(first->Config().Server.Port == 34115 && options.Server.Host == "0.0.0.0" &&
                         options.Server.WebSocketOrigins.size() == 1 && !options.Server.TLS,
                     "server options carried");
        expectOrExit(options.Name == "My Fenro Application", "default name");
        expectOrExit(options.Description == "An application written using Fenro",
                     "default description");
        expectOrExit(options.Windows.WndClass == "FenroWebviewWindow", "default class");
        expectOrExit(!first->Logger.Enabled(logging::Level::Error), "discarding logger");
        expectOrExit(first->impl() == nullptr, "no platform before Run");

        Options other;
        other.Name = "Other";
        App* second = New(other);
        expectOrExit(second == first, "same application");
        expectOrExit(first->options().Name == "My Fenro Application", "options unchanged");
        // The helper-mode check comes before the existing application is returned.
        expectOrExit(helperChecks == 2, "helper mode checked by every New");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// On Windows an empty value removes the variable, elsewhere it is set to an empty string. The case
// with "" expects a normal start either way.
void setHelperVariable(const char* value) {
#ifdef _WIN32
  _putenv_s("FENRO_UPDATER_HELPER", value);
#else
  setenv("FENRO_UPDATER_HELPER", value, 1);
#endif
}

// A fatal error is reported on standard output; death tests read standard error.
void outputToErrors() {
  // Flushed first, so that text already buffered goes to the old standard output and not into the
  // stream the test matches.
  std::fflush(stdout);
#ifdef _WIN32
  _dup2(2, 1);
#else
  dup2(2, 1);
#endif
}

// The helper-mode check is the platform's: one that cannot be the update helper stops the start
// instead of running the program in the helper's place.
TEST(NewDeathTest, HelperModeIsAskedOfThePlatform) {
  struct helperCase {
    const char* variable;
    bool platformAnswers;  // false: the slot is empty, as on a platform without helper mode
    int exitCode;
    const char* output;
  };
  // With no platform answer, only "1" stops the start, with exit code 1; "true" and the empty
  // value start normally. In the last row the platform accepts "1", so New returns and the child
  // exits with 0.
  const helperCase cases[] = {
      {"", false, 0, "started"},
      {"true", false, 0, "started"},
      {"1", false, 1, "cannot start: update-helper mode: not supported on this platform"},
      {"1", true, 0, "checked by the platform"},
  };
  for (const helperCase& c : cases) {
    // Names the variable's value in a failure message, since all rows share one EXPECT_EXIT.
    SCOPED_TRACE(std::string("FENRO_UPDATER_HELPER=") + c.variable);
    EXPECT_EXIT(
        {
          setHelperVariable(c.variable);
          outputToErrors();
          testing::parts() = {};
          if (c.platformAnswers) {
            testing::parts().handleHelperMode = []() -> Result<> {
              std::fprintf(stderr, "checked by the platform\n");
              return {};
            };
          }
          New({});
          std::fprintf(stderr, "started\n");
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(c.exitCode), c.output);
  }
}

// Prints when it is notified, so the parent can see that the hand-off was attempted, then returns
// the result the case chose.
class fakeLock : public singleInstanceLock {
 public:
  explicit fakeLock(Result<> notified) : notified_(std::move(notified)) {}
  Result<> notifyFirstInstance() override {
    std::fprintf(stderr, "notified\n");
    return notified_;
  }
  void release() override {}

 private:
  Result<> notified_;
};

Options singleInstanceOptions(int exitCode) {
  Options options;
  options.SingleInstance = std::make_shared<SingleInstanceOptions>();
  options.SingleInstance->UniqueID = "koravel.test";
  options.SingleInstance->ExitCode = exitCode;
  // Errors go to standard error, where the death tests look; without a handler they would go to
  // the logger, which discards by default.
  options.ErrorHandler = [](const Error& err) { std::fprintf(stderr, "%s\n", err.Text().c_str()); };
  return options;
}

// Runs New in a process whose lock answers as `acquired` does.
[[noreturn]] void startWithLock(std::function<singleInstanceAcquired()> acquired, int exitCode) {
  testing::parts() = {};
  testing::parts().acquireSingleInstance = [acquired](App&, const SingleInstanceOptions&) {
    return acquired();
  };
  New(singleInstanceOptions(exitCode));
  // Reached only when New returns. All callers expect a non-zero status, so a lock answer that
  // fails to end the process makes the case fail.
  std::_Exit(0);
}

// A working hand-off ends the process with the configured 7, which shows that the code comes from
// the options.
TEST(NewDeathTest, ASecondInstanceHandsOffAndExitsWithTheConfiguredCode) {
  auto handedOff = [] {
    return singleInstanceAcquired{std::make_unique<fakeLock>(Result<>{}), true, {}};
  };
  EXPECT_EXIT(startWithLock(handedOff, 7), ::testing::ExitedWithCode(7), "notified");
}

// The error from the lock appears behind the prefix added in create, and the exit code is still
// the configured 3, not the 1 of a fatal error.
TEST(NewDeathTest, AFailedHandOffIsReportedAndTheSecondInstanceStillExits) {
  auto hung = [] {
    auto lock = std::make_unique<fakeLock>(std::unexpected(Error("first instance hung")));
    return singleInstanceAcquired{std::move(lock), true, {}};
  };
  EXPECT_EXIT(startWithLock(hung, 3), ::testing::ExitedWithCode(3),
              "failed to notify first instance: first instance hung");
}

// Here alreadyRunning is false and an error is set. ExitCode is 3 but the process must end with 1,
// which tells the fatal path apart from the hand-off.
TEST(NewDeathTest, ALockFailureIsFatal) {
  auto refused = [] { return singleInstanceAcquired{nullptr, false, Error("access denied")}; };
  EXPECT_EXIT(startWithLock(refused, 3), ::testing::ExitedWithCode(1),
              "failed to initialize single instance manager: access denied");
}

}  // namespace
}  // namespace fenro::application
