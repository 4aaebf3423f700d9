#include "framework/internal/browser/browser.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/internal/browser/test_process.hpp"
#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::internal::browser {
namespace {

using namespace std::chrono_literals;

// Targets a page or a link could hand over; each must reach the program as exactly one argument.
const std::vector<std::string> kTargets = {
    "https://example.com/search?q=a+b&lang=en|fr^x#top",
    "https://example.com/a b?x=\"1\"",
    R"(x" & calc & ")",
    R"("C:\a b\")",
    R"(C:\a b\)",
    R"(C:\a\\)",
    R"(a\\"b)",
    "",
    "\t \t",
    "-e x",
    "file:///C:/Users/\xc3\xbc/\xe2\x9c\x93.txt",
};

constexpr std::string_view kChildMarker = "--fenro-browser-child";

// The test binary is its own harmless program: started with the marker it checks what it was
// given and exits before any test runs.
//   marker "arg" INDEX TARGET  exit 0 when TARGET is kTargets[INDEX] and nothing else came along
//   marker "wait" PATH         exit 0 once PATH exists (5 after 30 s)
[[maybe_unused]] const bool kChildMode = [] {
  const auto args = testing::ownArguments();
  if (args.size() < 2 || args[1] != kChildMarker) return false;
  if (args.size() == 5 && args[2] == "arg") {
    const std::size_t index = std::stoul(args[3]);
    std::_Exit(index < kTargets.size() && args[4] == kTargets[index] ? 0 : 3);
  }
  if (args.size() == 4 && args[2] == "wait") {
    const bool appeared =
        testsupport::eventually([&] { return std::filesystem::exists(args[3]); }, 30s);
    std::_Exit(appeared ? 0 : 5);
  }
  std::_Exit(4);
}();

class Open : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = commandFactory(); }
  void TearDown() override { commandFactory() = saved_; }

  // Makes the next open run `program args...`; the returned future gets the exit status.
  std::future<int> useCommand(std::string program, std::vector<std::string> args) {
    auto exit = std::make_shared<std::promise<int>>();
    auto future = exit->get_future();
    commandFactory() = [program, args, exit](const std::string&) {
      return Command{program, args, [exit](int status) { exit->set_value(status); }};
    };
    return future;
  }

 private:
  CommandFactory saved_;
};

TEST_F(Open, DefaultCommandHandsTheTargetToTheShellAsOneArgument) {
  const std::string target = R"(https://example.com/?a=1&b="2" x)";
  const Command command = commandFactory()(target);
  EXPECT_EQ(command.program, "rundll32");
  EXPECT_EQ(command.args, (std::vector<std::string>{"url.dll,FileProtocolHandler", target}));
}

TEST_F(Open, TargetReachesTheProgramWhole) {
  for (std::size_t i = 0; i < kTargets.size(); ++i) {
    const std::string index = std::to_string(i);
    auto exit = std::make_shared<std::promise<int>>();
    auto status = exit->get_future();
    commandFactory() = [&](const std::string& target) {
      return Command{testing::ownExecutable(),
                     {std::string(kChildMarker), "arg", index, target},
                     [exit](int code) { exit->set_value(code); }};
    };
    auto opened = open(kTargets[i]);
    ASSERT_TRUE(opened) << opened.error().Text();
    ASSERT_EQ(status.wait_for(60s), std::future_status::ready) << "target " << i;
    EXPECT_EQ(status.get(), 0) << "target " << i << ": " << kTargets[i];
  }
}

TEST_F(Open, ReturnsBeforeTheProcessEndsAndWaitsForItInTheBackground) {
  const auto flag = std::filesystem::temp_directory_path() /
                    ("fenro-browser-" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  auto status =
      useCommand(testing::ownExecutable(), {std::string(kChildMarker), "wait", flag.string()});
  auto opened = open("https://example.com");
  ASSERT_TRUE(opened) << opened.error().Text();
  EXPECT_EQ(status.wait_for(200ms), std::future_status::timeout);

  std::ofstream(flag).put('x');
  ASSERT_EQ(status.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(status.get(), 0);
  std::filesystem::remove(flag);
}

TEST_F(Open, BareProgramNamesRunTheSystemProgram) {
#ifdef _WIN32
  auto status = useCommand("cmd", {"/c", "exit 7"});
#else
  auto status = useCommand("sh", {"-c", "exit 7"});
#endif
  auto opened = open("https://example.com");
  ASSERT_TRUE(opened) << opened.error().Text();
  ASSERT_EQ(status.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(status.get(), 7);
}

TEST_F(Open, StartFailuresAreReturned) {
  auto missing = useCommand("fenro-no-such-program", {"x"});
  auto opened = open("https://example.com");
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().Text().find("fenro-no-such-program"), std::string::npos)
      << opened.error().Text();
  EXPECT_EQ(missing.wait_for(100ms), std::future_status::timeout);  // nothing waits for it

  // A NUL would cut the target short; nothing is started.
  auto cut = useCommand(testing::ownExecutable(), {std::string(kChildMarker), "arg", "0"});
  commandFactory() = [inner = commandFactory()](const std::string& target) {
    Command command = inner(target);
    command.args.push_back(target);
    return command;
  };
  auto nul = open(kTargets[0] + std::string(1, '\0') + "x");
  ASSERT_FALSE(nul);
  EXPECT_NE(nul.error().Text().find("NUL"), std::string::npos) << nul.error().Text();
  EXPECT_EQ(cut.wait_for(500ms), std::future_status::timeout);

#ifdef _WIN32
  // Windows takes UTF-16: a target that is not UTF-8 cannot reach the program as given.
  auto invalid = open(kTargets[0] + "\xFF");
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(errs::Is(invalid.error(), w32::ErrNotUtf8())) << invalid.error().Text();
  EXPECT_EQ(cut.wait_for(500ms), std::future_status::timeout);
#endif
}

}  // namespace
}  // namespace fenro::internal::browser
