/*
 * Checks that the environment manager gives fallback answers before the app runs and the
 * platform's own answers afterwards, using replaced factories for the operating system probe and
 * the platform facts.
 */
#include <gtest/gtest.h>

#include "framework/pkg/application/app_testing.hpp"

namespace fenro::application {
namespace {

TEST(EnvironmentManager, AnswersFromThePlatformOnceItRuns) {
  // The factories are shared state that outlives this test, so they are copied here and put back
  // on the last line.
  platformFactories saved = factories();
  factories().probeOperatingSystem = [] {
    return internal::operatingsystem::OS{
        .ID = "10.0", .Name = "Test OS", .Version = "1", .Branding = ""};
  };
  factories().platformEnvironment = [](const Options& options) {
    // Echoing the name shows that the app's own options reach the factory.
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
  EXPECT_EQ(r.app->Env.GetAccentColor(), "rgb(10,20,30)");
  factories() = saved;
}

}  // namespace
}  // namespace fenro::application
