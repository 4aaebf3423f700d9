// The client's exit end to end under Wine: a real window of the framework served by the run's
// headless browser through the stand-in runtime, the command loop running, and the exit through
// the shutdown page, its "exit-ready" packet, the final save and the framework's quit.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "desktop/internal/desktop/client_browser_windows_testing.hpp"

namespace koravel::desktop {
namespace {

namespace standin = ::harness::webview2;
using namespace std::chrono_literals;

using testing::eventually;

class ClientExit : public testing::clientInBrowser {
 protected:
  ClientExit() {
    answer = [](const standin::pageRequest& r) {
      if (r.path != "/") return standin::pageResponse{.status = 404, .body = "none"};
      return standin::pageResponse{
          .headers = {{"Set-Cookie", "Neos_Flow_Session=login; Path=/; HttpOnly"}},
          .body = "<p>the service</p>"};
    };
  }
};

TEST_F(ClientExit, TheShutdownPagesAnswerLeadsToTheFinalSaveAndThenTheQuitBeforeTheDeadline) {
  start();
  ASSERT_FALSE(HasFatalFailure());
  const auto asked = std::chrono::steady_clock::now();
  client.enqueue({.action = "quit", .raw = "tray menu"});
  ASSERT_TRUE(eventually([&] { return IsWindowVisible(hwndOf(mainWindow())) == FALSE; }))
      << "the main window stayed on screen";
  ASSERT_TRUE(framework->quits.waitSize(1, 5s)) << "the framework's quit never ran";
  EXPECT_EQ(framework->saves.get(), std::vector<std::string>{"kept"})
      << "one final save, after exit-ready";
  EXPECT_LT(framework->quits.get()[0] - asked, 2s);
  EXPECT_EQ(log->count("Session-save shutdown deadline reached"), 0u);
  EXPECT_EQ(log->count("Exit requested"), 1u);
  stopLoop();
  EXPECT_TRUE(client.exitReady);
}

TEST_F(ClientExit, APageThatNeverAnswersStillEndsItByTheDeadline) {
  pageAnswers = false;
  start();
  ASSERT_FALSE(HasFatalFailure());
  const auto asked = std::chrono::steady_clock::now();
  client.enqueue({.action = "quit", .raw = "application menu"});
  ASSERT_TRUE(framework->quits.waitSize(1, 10s)) << "the deadline never ended it";
  EXPECT_GE(framework->quits.get()[0] - asked, 2s);
  EXPECT_EQ(log->count("Session-save shutdown deadline reached"), 1u);
  EXPECT_TRUE(framework->saves.get().empty());
  stopLoop();
  EXPECT_FALSE(client.exitReady);
}

}  // namespace
}  // namespace koravel::desktop
