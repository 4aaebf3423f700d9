/*
 * Tests the logger front, the process default and the sinks, with the stress on lines staying
 * whole under concurrent writes. LogFromManyThreads does the shared work: it starts the threads,
 * joins them, reads the output back through a callback and checks that each thread and sequence
 * pair turns up exactly once. The callers supply the loggers, the way to read back and a parser
 * for their line format.
 */
#include "framework/pkg/logging/logger.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/pkg/logging/default.hpp"
#include "framework/pkg/logging/json_handler.hpp"
#include "framework/pkg/logging/text_handler.hpp"

namespace fenro::logging {
namespace {

// Passes only Warn and above and counts what reaches it.
class CountingHandler final : public Handler {
 public:
  [[nodiscard]] bool Enabled(Level level) const override { return level >= Level::Warn; }
  void Handle(const Record& record) override {
    ++handled;
    last_message = record.message;
  }
  [[nodiscard]] std::shared_ptr<Handler> WithAttrs(std::span<const Attr>) const override {
    return nullptr;
  }
  int handled = 0;
  std::string last_message;
};

// Covers the ways to get a discarding logger, including one derived through With, whose handler
// must discard as well.
TEST(Logger, DiscardWritesNothingAtAnyLevel) {
  for (const Logger& logger : {Discard(), Logger(), Logger(nullptr), Discard().With({{"a", 1}})}) {
    for (Level level : {Level::Debug - 10, Level::Debug, Level::Info, Level::Warn, Level::Error,
                        Level::Error + 100}) {
      EXPECT_FALSE(logger.Enabled(level)) << ToString(level);
    }
    logger.Error("dropped", {{"a", 1}});
  }
}

// Info and Debug fall below the handler's Warn limit and must not reach Handle. Warn itself and
// Error+1 pass, which makes two records, the last being "above".
TEST(Logger, AsksTheHandlerBeforeHandingItARecord) {
  auto handler = std::make_shared<CountingHandler>();
  const Logger logger(handler);
  logger.Info("below");
  logger.Debug("below");
  EXPECT_EQ(handler->handled, 0);
  logger.Warn("at");
  logger.Log(Level::Error + 1, "above");
  EXPECT_EQ(handler->handled, 2);
  EXPECT_EQ(handler->last_message, "above");
}

// Each thread logs numbered lines through its own `With` logger; two handlers at different
// levels share one sink, as the program and framework loggers share one file.
template <class Parse>
void LogFromManyThreads(const std::vector<Logger>& loggers,
                        const std::function<std::string()>& read_back, Parse parse) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  // Long lines make a write that is split or mixed with another easier to notice.
  const std::string padding(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The counter t is captured by value because the loop changes it while threads run. The rest
    // is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      // With two loggers, even threads take the first and odd ones the second. The thread number
      // is preset by With, so it comes before seq and padding in the line.
      const Logger mine = loggers[t % loggers.size()].With({{"thread", t}});
      for (int i = 0; i < kLines; ++i) {
        // Warn passes a handler limited to Warn as well as one at Info. The quotes and the line
        // feed in the message must be escaped, or one record would spread over two lines.
        mine.Warn("line \"quoted\"\nand more", {{"seq", i}, {"padding", padding}});
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // Read after the joins, so nothing is still being written; the file test closes its stream in
  // this callback.
  const std::string text = read_back();
  std::set<std::pair<int, int>> seen;
  std::size_t start = 0;
  int lines = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // Every record ends in a line feed, so text left without one means a cut line.
    ASSERT_NE(end, std::string::npos) << "last line unterminated";
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // text-mode files on Windows
    start = end + 1;
    ++lines;
    auto [thread, seq] = parse(line);
    // A pair seen before means a line was written twice or two lines were garbled into the same
    // numbers.
    EXPECT_TRUE(seen.emplace(thread, seq).second) << line;
  }
  // 8 threads times 300 lines make 2400. Lost lines lower this count, and split ones raise it.
  EXPECT_EQ(lines, kThreads * kLines);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

std::pair<int, int> ParseJSONLine(const std::string& line) {
  // The parser throws on trailing text, so two objects run together on one line fail here too. The
  // exception is turned into a test failure and the pair -1, -1, which lets the remaining lines be
  // checked.
  try {
    const auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j.at("msg"), "line \"quoted\"\nand more");
    EXPECT_EQ(j.at("padding").get<std::string>().size(), 300u);
    return {j.at("thread").get<int>(), j.at("seq").get<int>()};
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not one JSON object: " << line << " (" << e.what() << ")";
    return {-1, -1};
  }
}

TEST(Logger, ManyThreadsWriteWholeJSONLines) {
  auto sink = std::make_shared<MemorySink>();
  const Logger program(std::make_shared<JSONHandler>(sink));
  const Logger framework = Logger(std::make_shared<JSONHandler>(sink, HandlerOptions{Level::Warn}))
                               .With({{"component", "framework"}});
  LogFromManyThreads(
      {program, framework}, [&] { return sink->Text(); }, ParseJSONLine);
}

TEST(Logger, ManyThreadsWriteWholeTextLines) {
  auto sink = std::make_shared<MemorySink>();
  const Logger logger(std::make_shared<TextHandler>(sink));
  LogFromManyThreads(
      {logger}, [&] { return sink->Text(); },
      [](const std::string& line) -> std::pair<int, int> {
        int thread = -1, seq = -1;
        const auto at = line.find(" thread=");
        EXPECT_NE(at, std::string::npos) << line;
        // sscanf counts conversions, so 2 means that both numbers were read and stood side by side
        // in this order.
        EXPECT_EQ(std::sscanf(line.c_str() + at, " thread=%d seq=%d padding=", &thread, &seq), 2)
            << line;
        // The 9 is the length of " padding=", which leaves the value alone: 300 characters,
        // unquoted because it is all x.
        EXPECT_EQ(line.size() - line.rfind(" padding=") - 9, 300u) << line;
        return {thread, seq};
      });
}

TEST(Logger, TheProcessLoggerWritesToStandardErrorUntilTheProgramSetsItsOwn) {
  const Logger before = Default();
  ::testing::internal::CaptureStderr();
  Default().Info("process line", {{"n", 1}});
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(written.find(R"(level=INFO msg="process line" n=1)"), std::string::npos) << written;

  auto sink = std::make_shared<MemorySink>();
  SetDefault(Logger(std::make_shared<TextHandler>(sink)));
  ::testing::internal::CaptureStderr();
  Default().Info("program line");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Restored before the assertion below, which would leave the test early on failure and keep this
  // test's logger as the default.
  SetDefault(before);
  ASSERT_EQ(sink->Lines().size(), 1u);
  EXPECT_NE(sink->Lines()[0].find(R"(msg="program line")"), std::string::npos) << sink->Text();
}

TEST(FileSink, ManyThreadsWriteWholeLinesToAFile) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("fenro-logging-test-" + std::to_string(std::random_device{}()) + ".log");
  // Binary mode keeps the line feeds as written.
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  auto sink = std::make_shared<FileSink>(file);
  const Logger logger(std::make_shared<JSONHandler>(sink));
  LogFromManyThreads(
      {logger},
      [&] {
        // FileSink does not own the stream, so the test closes it, after the last write and before
        // reading the file.
        std::fclose(file);
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
      },
      ParseJSONLine);
  std::filesystem::remove(path);
}

TEST(MemorySink, LinesSplitAtLineFeeds) {
  MemorySink sink;
  EXPECT_TRUE(sink.Lines().empty());
  sink.Write("a\n");
  sink.Write("\n");
  sink.Write("b\nc");
  EXPECT_EQ(sink.Text(), "a\n\nb\nc");
  // The empty line in the middle is kept, and the unterminated "c" still counts as a line.
  EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"a", "", "b", "c"}));
}

}  // namespace
}  // namespace fenro::logging
