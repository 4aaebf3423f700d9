/*
 * Checks the clipboard front end against a test clipboard that records the thread of each call.
 * The tests cover which thread does the work, what happens before and after the main loop runs,
 * and a first use raced by several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/pkg/application/testing/app_testing.hpp"

namespace fenro::application {
namespace {

using textRead = std::pair<std::string, bool>;

// Learns the main thread's id by running there, so the app's loop must be running.
std::thread::id mainThreadOf(App& app) {
  Result<std::thread::id> id = InvokeSyncWithResult(app, [] { return std::this_thread::get_id(); });
  EXPECT_TRUE(id.has_value());
  return id ? *id : std::thread::id();
}

TEST(ClipboardManager, RunsThePlatformClipboardOnTheMainThread) {
  testing::runningApp r(Options{});
  r.start();
  // From a thread that is not the main thread, as a binding call would.
  std::thread([&] {
    EXPECT_EQ(r.app->Clipboard.Text(), textRead("", false)) << "nothing was set yet";
    EXPECT_TRUE(r.app->Clipboard.SetText("grüße"));
    EXPECT_EQ(r.app->Clipboard.Text(), textRead("grüße", true));
  }).join();

  testing::testClipboard* made = testing::lastClipboard();
  ASSERT_NE(made, nullptr);
  const std::thread::id main = mainThreadOf(*r.app);
  const std::vector<std::thread::id> callers = made->callers();
  // Two reads and one write.
  ASSERT_EQ(callers.size(), 3u);
  for (const std::thread::id& caller : callers) EXPECT_EQ(caller, main);
}

TEST(ClipboardManager, FailsInsteadOfWaitingWhenTheLoopDoesNotRun) {
  testing::runningApp r(Options{});
  EXPECT_FALSE(r.app->Clipboard.SetText("early"));
  EXPECT_EQ(r.app->Clipboard.Text(), textRead("", false));
  testing::testClipboard* made = testing::lastClipboard();
  // The clipboard is made before the work is dispatched, so it exists although both calls failed.
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->callers().empty()) << "ran without a main thread";

  r.start();
  EXPECT_TRUE(r.app->Clipboard.SetText("while running"));
  r.app->Quit();
  // Waits for the app to end, so the calls below surely come too late.
  ASSERT_TRUE(r.wait().has_value());
  EXPECT_FALSE(r.app->Clipboard.SetText("late"));
  EXPECT_EQ(r.app->Clipboard.Text(), textRead("", false));
  // Only the write made while running got through; the two early and two late calls never reached
  // the platform.
  EXPECT_EQ(made->callers().size(), 1u);
}

TEST(ClipboardManager, MakesOneClipboardWhenFirstUsedFromManyThreads) {
  testing::savedFactories restore;
  testing::runningApp r(Options{});
  std::atomic<int> makes{0};
  testing::parts().newPlatformClipboard = [&makes]() -> std::unique_ptr<clipboardImpl> {
    ++makes;
    return std::make_unique<testing::testClipboard>();
  };
  r.start();
  std::atomic<int> written{0};
  std::vector<std::thread> users;
  // Eight threads compete for the first use, yet the factory may run only once.
  for (int i = 0; i < 8; ++i) {
    users.emplace_back([&] {
      if (r.app->Clipboard.SetText("same")) ++written;
    });
  }
  // The counters are final only after every thread has ended.
  for (std::thread& user : users) user.join();
  EXPECT_EQ(makes.load(), 1);
  EXPECT_EQ(written.load(), 8);
  EXPECT_EQ(r.app->Clipboard.Text(), textRead("same", true));
}

}  // namespace
}  // namespace fenro::application
