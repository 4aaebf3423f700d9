/*
 * Checks the environment answers before and after the application starts, and how the file manager
 * is opened. The platform's probes and the command runner are replaced by functions that return
 * known values or record their calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/internal/fileexplorer/fileexplorer.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"

namespace fenro::application {
namespace {

TEST(EnvironmentManager, AnswersFromThePlatformOnceItRuns) {
  testing::platformParts saved = testing::parts();
  testing::parts().probeOperatingSystem = [] {
    return internal::operatingsystem::OS{
        .ID = "10.0", .Name = "Test OS", .Version = "1", .Branding = ""};
  };
  testing::parts().platformEnvironment = [](const Options& options) {
    // Returns the application's name, so finding "facts" below proves that the application's own
    // options were passed in.
    return std::map<std::string, nlohmann::json>{{"WebView2", options.Name}};
  };
  Options options;
  options.Name = "facts";
  testing::runningApp r(options);

  // Before Run there is no platform to ask.
  EXPECT_FALSE(r.app->Env.IsDarkMode());
  EXPECT_EQ(r.app->Env.GetAccentColor(), "rgb(0,122,255)");
  EnvironmentInfo info = r.app->Env.Info();
  EXPECT_EQ(info.OS, "windows");
  EXPECT_EQ(info.Arch, "amd64");
  EXPECT_FALSE(info.Debug);
  EXPECT_EQ(info.OSInfo.Name, "Test OS");
  EXPECT_EQ(info.PlatformInfo.at("WebView2"), "facts");
  EXPECT_FALSE(r.app->Env.HasFocusFollowsMouse());

  r.start();
  // The colour now comes from the test platform and no longer from the built-in fallback.
  EXPECT_EQ(r.app->Env.GetAccentColor(), "rgb(10,20,30)");
  testing::parts() = saved;
}

TEST(EnvironmentManager, OpenFileManagerRunsOnTheMainThreadAndGivesItsError) {
  namespace fileexplorer = internal::fileexplorer;
  const fileexplorer::commandRunner saved = fileexplorer::runner();
  testing::runningApp r(Options{});
  std::vector<std::string> lines;
  std::vector<bool> onMainThread;
  // Records the command line in place of running it, so no Explorer window opens. The thread is
  // noted inside the runner because only there can it be seen.
  fileexplorer::runner() = [&](const std::string& line, std::chrono::milliseconds) {
    lines.push_back(line);
    onMainThread.push_back(r.platform->isOnMainThread());
  };
  // Before Run there is no main thread to run it on.
  auto text = [](const std::filesystem::path& path) {
    // u8string() gives char8_t units, which std::string does not accept directly, so they are
    // copied one by one as UTF-8 bytes.
    const std::u8string units = path.u8string();
    return std::string(units.begin(), units.end());
  };
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  EXPECT_FALSE(r.app->Env.OpenFileManager(text(folder), false));
  r.start();

  auto missing = r.app->Env.OpenFileManager(text(folder / "fenro-no-such-file.txt"), true);
  ASSERT_FALSE(missing);
  // rfind with position 0 can match only at the start, so this tests for a prefix; the rest of the
  // text may vary with the system.
  EXPECT_EQ(missing.error().Text().rfind("failed to access the specified path: ", 0), 0u)
      << missing.error().Text();
  // Covers both failed calls, the one before the start and the one with the missing path: neither
  // got as far as a command.
  EXPECT_TRUE(lines.empty());

  ASSERT_TRUE(r.app->Env.OpenFileManager(text(folder), true));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("explorer.exe \"", 0), 0u) << lines[0];
  EXPECT_TRUE(onMainThread[0]);
  fileexplorer::runner() = saved;
}

}  // namespace
}  // namespace fenro::application
