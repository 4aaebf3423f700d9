#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "desktop/internal/diagnostics/diagnostics.hpp"
#include "desktop/internal/diagnostics/diagnostics_testing.hpp"

namespace koravel::diagnostics {
namespace {

using namespace testing;

// Many writers, rotations among them: every line of both generations is some writer's line whole,
// and the rotation never leaves more than one older file.
TEST(RotatingFileConcurrency, RecordsFromManyThreadsNeverInterleave) {
  scratchDir dir;
  const std::string path = joinPath(dir.str(), "koravel-x.log");
  Result<std::unique_ptr<File>> file = osFileSystem().CreateExclusive(path);
  ASSERT_TRUE(file);
  rotatingFile rotating(osFileSystem(), std::move(*file), path, 4096);

  constexpr int kThreads = 6;
  constexpr int kRecords = 400;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&rotating, t] {
      for (int r = 0; r < kRecords; ++r) {
        const std::string line = fmt::format("writer {} record {:04} {}\n", t, r,
                                             std::string(static_cast<std::size_t>(r % 50), 'x'));
        const WriteResult result = rotating.Write(line);
        EXPECT_FALSE(result.error);
        EXPECT_EQ(result.written, line.size());
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  ASSERT_TRUE(rotating.Close());

  EXPECT_EQ(names(dir.str()), (std::set<std::string>{"koravel-x.log", "koravel-x.log.1"}));
  std::vector<int> lastSeen(kThreads, -1);
  for (const std::string& generation : {path + ".1", path}) {
    const std::string text = readFile(generation);
    EXPECT_LE(text.size(), 4096u + 80u);
    EXPECT_TRUE(text.ends_with('\n'));
    for (const std::string& line : lines(text)) {
      int t = -1;
      int r = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "writer %d record %d", &t, &r), 2) << line;
      ASSERT_TRUE(t >= 0 && t < kThreads) << line;
      EXPECT_EQ(line, fmt::format("writer {} record {:04} {}", t, r,
                                  std::string(static_cast<std::size_t>(r % 50), 'x')));
      // Each writer's records keep their order across the rotation.
      EXPECT_GT(r, lastSeen[static_cast<std::size_t>(t)]);
      lastSeen[static_cast<std::size_t>(t)] = r;
    }
  }
}

}  // namespace
}  // namespace koravel::diagnostics
