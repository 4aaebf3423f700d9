#pragma once

// The fixture of the client's tests under Wine with a real browser: the controller and its loop,
// a real main window of the framework served by the run's headless browser through the stand-in
// runtime, and the service as a page server of the test's own.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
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

namespace koravel::desktop::testing {

namespace standin = ::harness::webview2;
using fenro::application::testing::eventually;
using fenro::application::testing::seenList;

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
  fenro::Result<> enableLinkTabs(const windowRef& window, const std::string& server) override {
    return real_.enableLinkTabs(window, server);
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

// The client's controller with a real main window of the framework, served by the run's headless
// browser through the stand-in runtime, and a page server of the test's own for the service.
class clientInBrowser : public fenro::application::testing::standInApplication {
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
    client.cfg.Server = server.url("");  // the origin: scheme, host and port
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

  // The main window on the server's page at `path`, shown, and the loop running.
  void start(const std::string& path = "/") {
    auto window = open({});
    client.main = window;
    window->SetURL(server.url(path));
    ASSERT_TRUE(eventually([&] { return IsWindowVisible(hwndOf(window)) != FALSE; },
                           std::chrono::seconds(20)))
        << "the server's page never showed";
    loop = std::thread([this] { client.loop(); });
  }
  std::shared_ptr<fenro::application::WebviewWindow> mainWindow() const {
    return std::static_pointer_cast<fenro::application::WebviewWindow>(client.main);
  }

  // The service's answer to each request, which a test sets in its constructor, and the paths it
  // was asked for, in order; both live as long as the server that calls them.
  std::function<standin::pageResponse(const standin::pageRequest&)> answer;
  seenList<std::string> requested;
  standin::pageServer server{[this](const standin::pageRequest& r) {
    requested.add(r.path);
    return answer ? answer(r) : standin::pageResponse{.status = 404, .body = "none"};
  }};
  std::unique_ptr<standin::browserChosen> chosen;
  std::unique_ptr<watchedFramework> framework;
  std::unique_ptr<sessionKeeper> keeper;
  recordingRooms rooms;
  std::shared_ptr<recordingLog> log = std::make_shared<recordingLog>();
  desktopApp client;
  std::thread loop;
  bool pageAnswers = true;
};

}  // namespace koravel::desktop::testing
