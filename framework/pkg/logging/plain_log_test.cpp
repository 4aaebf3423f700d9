/*
 * Tests where Print sends its lines as the process-wide default logger is set, replaced and
 * cleared. Memory sinks behind JSON handlers stand for the program's log, and standard error is
 * captured to see what goes there instead. The default outlives a single test, so the fixture
 * clears it after each one.
 */
#include "framework/pkg/logging/plain_log.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "framework/pkg/logging/json_handler.hpp"
#include "framework/pkg/logging/sink.hpp"

namespace fenro::logging {
namespace {

class PlainLog : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so a test that leaves early does not pass its logger on to
  // the next.
  void TearDown() override { SetDefault(std::nullopt); }
};

Logger memoryLogger(const std::shared_ptr<MemorySink>& sink) {
  return Logger(std::make_shared<JSONHandler>(sink));
}

TEST_F(PlainLog, StandardErrorUntilAProgramNamesItsLoggerThenInfoRecordsOfThatLogger) {
  ::testing::internal::CaptureStderr();
  Print("[WebView2] before");
  const std::string before = ::testing::internal::GetCapturedStderr();
  // The whole output must match: local date and time, a blank, the line and one line feed.
  EXPECT_TRUE(std::regex_match(
      before, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[WebView2\] before\n)")))
      << before;

  auto sink = std::make_shared<MemorySink>();
  SetDefault(memoryLogger(sink));
  ::testing::internal::CaptureStderr();
  Print("[WebView2] Environment created successfully");
  // Once a default is set, the line goes to that logger alone and not to standard error as well.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const std::vector<std::string> lines = sink->Lines();
  ASSERT_EQ(lines.size(), 1u);
  const auto record = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(record["level"], "INFO");
  EXPECT_EQ(record["msg"], "[WebView2] Environment created successfully");

  SetDefault(std::nullopt);
  ::testing::internal::CaptureStderr();
  Print("after");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(" after\n"), std::string::npos);
  // Still the one line from before, so the cleared default no longer receives anything.
  EXPECT_EQ(sink->Lines().size(), 1u);
}

// Lines printed while the default changes hands each reach one of the loggers, whole.
TEST_F(PlainLog, TheDefaultChangesWhileOthersPrint) {
  auto first = std::make_shared<MemorySink>();
  auto second = std::make_shared<MemorySink>();
  SetDefault(memoryLogger(first));
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> printers;
  for (int t = 0; t < kThreads; ++t) {
    printers.emplace_back([] {
      for (int i = 0; i < kLines; ++i) Print("a line of the plain log");
    });
  }
  // Swapped while the printers may still be running. Print copies the logger under its lock and
  // logs after releasing it, so a line may reach the first sink even after this call.
  SetDefault(memoryLogger(second));
  for (std::thread& printer : printers) printer.join();
  // How the lines divide between the sinks depends on timing, so only the sum is checked: 4
  // threads times 200 lines make 800.
  std::size_t total = 0;
  for (const auto& sink : {first, second}) {
    for (const std::string& line : sink->Lines()) {
      EXPECT_EQ(nlohmann::json::parse(line)["msg"], "a line of the plain log");
      ++total;
    }
  }
  EXPECT_EQ(total, static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace fenro::logging
