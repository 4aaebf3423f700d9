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

#include "desktop/internal/desktop/desktop_testing.hpp"
#include "desktop/internal/desktop/session.hpp"
#include "framework/pkg/application/testing/standin_app_windows_testing.hpp"
#include "harness/webview2/page_server.hpp"
#include "harness/webview2/testing.hpp"

namespace koravel::desktop {
namespace {

namespace standin = ::harness::webview2;
using fenro::application::testing::eventually;
using fenro::application::testing::seenList;
using namespace std::chrono_literals;

// The application's session operations, with what the client asked of them and when.
class watchedFramework final : public sessionFramework {
 public:
  explicit watchedFramework(fenro::application::App& app) : real_(app) {}

  void keepSession(const windowRef& window, const std::string& origin,
                   std::function<void(std::optional<fenro::Error>)> done) override {
    real_.keepSession(window, origin,
                      [this, done = std::move(done)](std::optional<fenro::Error> err) {
                        saves.add(err ? err->Text() : "kept");
                        done(std::move(err));
                      });
  }
  fenro::Result<> watchSession(const windowRef& window, const std::string& origin,
                               std::function<void()> changed) override {
    return real_.watchSession(window, origin, std::move(changed));
  }
  void quit() override {
    quits.add(std::chrono::steady_clock::now());
    real_.quit();
  }

  seenList<std::string> saves;
  seenList<std::chrono::steady_clock::time_point> quits;

 private:
  applicationSession real_;
};

class ClientExit : public fenro::application::testing::standInApplication {
 protected:
  void SetUp() override {
    const auto endpoint = standin::browserEndpoint();
    ASSERT_TRUE(endpoint) << "no headless browser runs for this test run: the ctest fixture "
                             "'browser' (scripts/browser start) starts one";
    chosen = std::make_unique<standin::browserChosen>(*endpoint);
    standInApplication::SetUp();
    if (HasFatalFailure()) return;
    framework = std::make_unique<watchedFramework>(*app);
    keeper = std::make_unique<sessionKeeper>(*framework);
    rooms.attach(client);
    client.login = keeper.get();
    client.cfg.Server = server.url("");
    client.cfg.Server.pop_back();  // the origin, without the path's "/"
    client.nonce = makeNonce();
    client.logger = fenro::logging::Logger(log);
  }
  void TearDown() override {
    stopLoop();
    standInApplication::TearDown();
  }
  // Ends the loop: the client's state is the test's to read then.
  void stopLoop() {
    client.closeDone();
    if (loop.joinable()) loop.join();
  }

  void adjust(fenro::application::Options& options) override {
    options.RawMessageHandler = [this](const windowRef& window, const std::string& text,
                                       const fenro::application::OriginInfo& origin) {
      if (pageAnswers) client.rawMessage(window, text, origin);
    };
  }

  // The main window on the server's page, shown, and the loop running.
  void start() {
    auto window = open({});
    client.main = window;
    window->SetURL(server.url("/"));
    ASSERT_TRUE(eventually([&] { return IsWindowVisible(hwndOf(window)) != FALSE; }, 20s))
        << "the server's page never showed";
    loop = std::thread([this] { client.loop(); });
  }
  std::shared_ptr<fenro::application::WebviewWindow> mainWindow() const {
    return std::static_pointer_cast<fenro::application::WebviewWindow>(client.main);
  }

  standin::pageServer server{[](const standin::pageRequest& r) {
    if (r.path != "/") return standin::pageResponse{.status = 404, .body = "none"};
    return standin::pageResponse{
        .headers = {{"Set-Cookie", "Neos_Flow_Session=login; Path=/; HttpOnly"}},
        .body = "<p>the service</p>"};
  }};
  std::unique_ptr<standin::browserChosen> chosen;
  std::unique_ptr<watchedFramework> framework;
  std::unique_ptr<sessionKeeper> keeper;
  testing::recordingRooms rooms;
  std::shared_ptr<testing::recordingLog> log = std::make_shared<testing::recordingLog>();
  desktopApp client;
  std::thread loop;
  bool pageAnswers = true;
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
