/*
 * Covers the launch and power decisions with plain values, then the application's behaviour when
 * its message loop fails. For the last part a fake platform replaces the real one through the
 * shared table of platform parts, and its run returns an error at once. The test then follows that
 * error out of Run and makes sure that later calls to the main thread are refused.
 */
#include "framework/pkg/application/core/windows_app.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"

namespace fenro::application {
namespace {

using kind = launchAnnouncement::kind;

TEST(WindowsAppLaunch, CommandLineAnnouncements) {
  const std::vector<std::string> txt{".txt"};
  // One launch: the arguments with the program first, the registered extensions, and the
  // announcement expected from them.
  struct row {
    std::vector<std::string> args;
    std::vector<std::string> associations;
    kind want;
    std::vector<std::string> wantArgs;
  };
  const std::vector<row> rows{
      {{"app.exe"}, txt, kind::none, {}},
      {{"app.exe", "app://open?x"}, {}, kind::url, {"app://open?x"}},
      // A url wins over a matching extension.
      {{"app.exe", "app://x/a.txt"}, txt, kind::url, {"app://x/a.txt"}},
      {{"app.exe", "C:\\docs\\a.txt"}, txt, kind::file, {"C:\\docs\\a.txt"}},
      {{"app.exe", "C:\\docs\\a.TXT"}, txt, kind::none, {}},
      {{"app.exe", "C:\\docs\\a.txt"}, {}, kind::none, {}},
      // The dot of a folder name is no extension.
      {{"app.exe", "C:\\v1.txt\\readme"}, txt, kind::none, {}},
      {{"app.exe", "/home/me/b.md"}, {".txt", ".md"}, kind::file, {"/home/me/b.md"}},
      {{"app.exe", "--autostart", "x"}, txt, kind::multipleArguments, {"--autostart", "x"}},
  };
  for (const row& r : rows) {
    // Names the failing row by its last argument, since all rows share the same two checks.
    SCOPED_TRACE(r.args.back());
    launchAnnouncement got = announcedLaunch(r.args, r.associations);
    EXPECT_EQ(got.what, r.want);
    EXPECT_EQ(got.args, r.wantArgs);
  }
  // Only the last dot counts, so "b.tar.gz" gives ".gz" and not ".tar.gz".
  EXPECT_EQ(associationExtension("a/b.tar.gz"), ".gz");
  EXPECT_EQ(associationExtension("noext"), "");
}

TEST(WindowsAppPower, BroadcastsMapToTheirEvents) {
  EXPECT_EQ(powerBroadcastEvent(4), events::Windows::APMSuspend);
  EXPECT_EQ(powerBroadcastEvent(7), events::Windows::APMResumeSuspend);
  EXPECT_EQ(powerBroadcastEvent(10), events::Windows::APMPowerStatusChange);
  EXPECT_EQ(powerBroadcastEvent(18), events::Windows::APMResumeAutomatic);
  EXPECT_EQ(powerBroadcastEvent(32787), events::Windows::APMPowerSettingChange);
  // A code outside the table gives no event, rather than some default one.
  EXPECT_EQ(powerBroadcastEvent(9), std::nullopt);
}

// A platform whose message loop breaks down at once, as when GetMessageW fails.
class brokenLoop final : public platformApp {
 public:
  std::map<std::string, nlohmann::json> GetFlags(const Options& options) override {
    return options.Flags;
  }
  void destroy() override {}
  // Drops the request, so a function sent to the main thread would never be run by this platform.
  // A caller waiting for one would wait forever unless the application itself turns it away.
  void dispatchOnMainThread(std::uint64_t) override {}
  std::string getAccentColor() override { return {}; }
  unsigned getCurrentWindowID() override { return 0; }
  void hide() override {}
  bool isDarkMode() override { return false; }
  bool isOnMainThread() override { return std::this_thread::get_id() == main_; }
  std::string name() override { return "broken"; }
  void on(events::ApplicationEventType) override {}
  // Returns without ever looping, and Run is expected to pass on this very text.
  Result<> run() override { return std::unexpected(Error("GetMessageW failed: invalid handle")); }
  void setIcon(const std::vector<std::uint8_t>&) override {}
  void show() override {}
  void showAboutDialog(const std::string&, const std::string&,
                       const std::vector<std::uint8_t>&) override {}
  Result<> processAndCacheScreens() override { return {}; }

 private:
  // Taken when the object is built, so the thread that creates the platform counts as the main
  // one.
  std::thread::id main_ = std::this_thread::get_id();
};

TEST(WindowsAppLoop, RunReportsALoopThatBrokeDown) {
  // The table is shared by the whole test process, so a copy is kept here and put back at the end.
  // Otherwise later tests would get the broken platform too.
  const testing::platformParts saved = testing::parts();
  // Has to be in place before the application is made and run, or the usual platform could be
  // built instead.
  testing::parts().newPlatformApp = [](App&) { return std::make_unique<brokenLoop>(); };
  Options options;
  options.DisableDefaultSignalHandler = true;
  App* app = newApplication(std::move(options), frameworkQueues{});
  Result<> ran = app->Run();
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().Text(), "GetMessageW failed: invalid handle");
  // Nobody off the main thread waits for it afterwards.
  std::optional<Result<>> late;
  // The call must come from another thread, as the test's own is the main one. Joining makes it
  // safe to read the result afterwards, and if InvokeSync did wait for the dead loop, the test
  // would hang here.
  std::thread([&] { late = InvokeSync(*app, [] {}); }).join();
  ASSERT_TRUE(late);
  ASSERT_FALSE(*late);
  EXPECT_TRUE(errs::Is(late->error(), ErrMainThreadUnavailable()));
  app->queues().closeAll();
  testing::parts() = saved;
}

}  // namespace
}  // namespace fenro::application
