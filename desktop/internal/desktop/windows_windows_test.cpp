// The client's windows under Wine: real windows of the Windows platform hosting the stand-in
// runtime, served by the run's headless browser and by pages of the test's own.

#include "desktop/internal/desktop/windows.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/internal/autostart/autostart_testing.hpp"
#include "desktop/internal/config/config_testing.hpp"
#include "desktop/internal/desktop/desktop_testing.hpp"
#include "desktop/internal/desktop/settings_window.hpp"
#include "framework/pkg/application/testing/standin_app_windows_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "harness/webview2/page_server.hpp"
#include "harness/webview2/testing.hpp"

namespace koravel::desktop {
namespace {

namespace standin = ::harness::webview2;
using fenro::application::Rect;
using fenro::application::testing::eventually;

// A page load takes a real browser: under a loaded machine, seconds.
constexpr auto kPageTime = std::chrono::seconds(30);

// The documents of the client windows report what they saw; the bridge script of the test's own
// reports its configuration.
const pageScripts kProbes{
    .documentStart =
        "window.__runs=(window.__runs||0)+1;if(window.__runs===1)addEventListener("
        "'DOMContentLoaded',()=>window.chrome.webview.postMessage(JSON.stringify({probe:'early',"
        "protocol:location.protocol,origin:__KORAVEL_ORIGIN__,"
        "scrollbars:__KORAVEL_SCROLLBARS_ALWAYS__,runs:window.__runs})));",
    .bridge =
        "window.chrome.webview.postMessage(JSON.stringify({probe:'bridge',"
        "config:window.__koravelConfig,title:document.title}));"};

class ClientWindowsUnderWine : public fenro::application::testing::standInApplication {
 protected:
  // The stand-in's browser backend delivers to a window of the thread that first connected it,
  // and an application's main thread ends with the application: so only one application of this
  // program has its pages served by the browser, the one of the test that checks pages.
  void SetUp() override {
    if (servedByBrowser()) {
      const auto endpoint = standin::browserEndpoint();
      ASSERT_TRUE(endpoint) << "no headless browser runs for this test run: the ctest fixture "
                               "'browser' (scripts/browser start) starts one";
      chosen_ = std::make_unique<standin::browserChosen>(*endpoint);
    }
    startRun(config::Config{.Server = server_});
  }
  void TearDown() override { stopRun(); }
  virtual bool servedByBrowser() { return true; }

  void adjust(fenro::application::Options& options) override {
    options.RawMessageHandler = [this](const windowRef& window, const std::string& message,
                                       const fenro::application::OriginInfo& origin) {
      messages_.add(message);
      if (client_) client_->app.rawMessage(window, message, origin);
    };
  }

  // One run of the program: an application and the client's loop with its windows.
  void startRun(config::Config cfg) {
    standInApplication::SetUp();
    client_ = std::make_unique<client>();
    client_->rooms.attach(client_->app);
    client_->app.windows = &client_->windows;
    client_->app.settingsPage = &client_->settings;
    client_->app.app = app;
    client_->app.cfg = std::move(cfg);
    client_->app.nonce = std::string(testing::kNonce);
    client_->app.settings = config::pathText(profile_ / "settings.json");
    loop_ = std::thread([this] { client_->app.loop(); });
  }
  void stopRun() {
    // A set-up that stopped before the run began leaves nothing to stop.
    if (!client_) return;
    client_->app.closeDone();
    if (loop_.joinable()) loop_.join();
    // Their closing hooks keep the client's windows open through the quit: they go first, so that
    // no page of theirs outlives the run.
    for (const windowRef& w : {client_->app.main, client_->app.chat, client_->app.setup}) {
      auto* window = dynamic_cast<fenro::application::WebviewWindow*>(w.get());
      if (window != nullptr && window->isLive()) window->destroy();
    }
    standInApplication::TearDown();
    client_.reset();
    messages_.clear();
  }

  // Runs `fn` on the client's loop and gives its result.
  template <class F>
  auto onLoop(F&& fn) {
    using R = decltype(fn(client_->app));
    auto done = std::make_shared<std::promise<R>>();
    auto result = done->get_future();
    client_->app.enqueue({.inspect = [fn = std::forward<F>(fn), done](desktopApp& app) mutable {
      if constexpr (std::is_void_v<R>) {
        fn(app);
        done->set_value();
      } else {
        done->set_value(fn(app));
      }
    }});
    EXPECT_EQ(result.wait_for(kPageTime), std::future_status::ready);
    return result.get();
  }

  // The probes the pages posted, in order.
  std::vector<nlohmann::json> probes() {
    std::vector<nlohmann::json> out;
    for (const auto& m : messages_.get()) {
      auto value = nlohmann::json::parse(m, nullptr, false);
      if (value.is_object() && value.contains("probe")) out.push_back(std::move(value));
    }
    return out;
  }
  bool waitForProbe(const std::string& kind) {
    return eventually(
        [&] {
          for (const auto& p : probes())
            if (p["probe"] == kind) return true;
          return false;
        },
        kPageTime);
  }

  struct client {
    testing::recordingRooms rooms;
    autostart::testing::recordingManager startup;
    clientWindowRoom windows{kProbes};
    settingsWindowRoom settings{windows, startup, "https://default.koravel.example"};
    desktopApp app;
  };

  standin::pageServer service_{{"/", "<!doctype html><title>Service</title><div id=app>on</div>"}};
  std::string server_ = *config::NormalizeServer(service_.url("/"));
  config::testing::scratchFolder profile_;
  std::unique_ptr<standin::browserChosen> chosen_;
  fenro::application::testing::seenList<std::string> messages_;
  std::unique_ptr<client> client_;
  std::thread loop_;
};

// One test: the one application of this program whose pages the browser serves.
TEST_F(ClientWindowsUnderWine,
       TheMainWindowGetsTheServiceWithTheBridgeAndTheSettingsWindowItsPage) {
  onLoop([](desktopApp& app) { app.windows->openMain(app, ""); });
  // The loading page, made from HTML, then the service's page, each with the constants and each
  // running the document-start script once.
  const auto documents = [&] {
    std::vector<std::string> seen;
    for (const auto& p : probes()) {
      if (p["probe"] != "early") continue;
      EXPECT_EQ(p["origin"], server_);
      EXPECT_EQ(p["scrollbars"], false);
      EXPECT_EQ(p["runs"], 1) << p["protocol"];
      seen.push_back(p["protocol"]);
    }
    return seen;
  };
  const std::vector<std::string> both{"data:", "http:"};
  ASSERT_TRUE(eventually([&] { return documents() == both; }, kPageTime))
      << ::testing::PrintToString(documents());
  // Only the service's own page gets the bridge: the loading page is not the server's. The ready
  // step of the loading page may reach the service's page while it is still being read, before
  // its title; the service page's own ready step comes after.
  const auto servicePageGotIt = [&] {
    for (const auto& p : probes())
      if (p["probe"] == "bridge" && p["title"] == "Service") return true;
    return false;
  };
  ASSERT_TRUE(eventually(servicePageGotIt, kPageTime)) << "the service page never got the bridge";
  const auto seen = probes();
  for (const auto& p : seen) {
    if (p["probe"] != "bridge") continue;
    EXPECT_NE(p["title"], "Koravel") << "the loading page got the bridge";
    EXPECT_EQ(p["config"], (nlohmann::json{{"origin", server_},
                                           {"nonce", testing::kNonce},
                                           {"role", "main"},
                                           {"notifications", false},
                                           {"chatVisible", false},
                                           {"alwaysShowScrollbars", false}}));
  }
  EXPECT_TRUE(onLoop([](desktopApp& app) { return app.main->IsVisible(); }));

  // The settings window, beside it.
  onLoop([](desktopApp& app) { app.settingsPage->showSettings(app); });
  // The page reports itself ready with a packet of this run.
  const auto ready = [&]() -> std::optional<nlohmann::json> {
    for (const auto& m : messages_.get()) {
      auto value = nlohmann::json::parse(m, nullptr, false);
      if (value.is_object() && value.value("type", "") == "settings-ready") return value;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(eventually([&] { return ready().has_value(); }, kPageTime));
  EXPECT_EQ((*ready())["version"], 1);
  EXPECT_EQ((*ready())["nonce"], testing::kNonce);
  onLoop([](desktopApp& app) {
    app.setup->ExecJS(
        "window.chrome.webview.postMessage(JSON.stringify({probe:'form',title:document.title,"
        "server:document.getElementById('server').value,"
        "startup:document.getElementById('startup').hidden,"
        "test:document.getElementById('test').disabled}))");
  });
  ASSERT_TRUE(waitForProbe("form"));
  const auto form = probes().back();
  EXPECT_EQ(form["title"], "Koravel · App settings");
  EXPECT_EQ(form["server"], server_);
  EXPECT_EQ(form["startup"], false) << "start-up is supported";
  EXPECT_EQ(form["test"], true) << "notifications are off";
  EXPECT_TRUE(onLoop([](desktopApp& app) { return app.setup->IsVisible(); }));
}

// Placement needs no page: the stand-in's recording backend serves both runs.
class ClientPlacementUnderWine : public ClientWindowsUnderWine {
 protected:
  bool servedByBrowser() override { return false; }
};

TEST_F(ClientPlacementUnderWine, PlacementIsRestoredInTheNextRun) {
  const Rect placed{120, 90, 700, 560};
  onLoop([&](desktopApp& app) {
    app.windows->openMain(app, "");
    app.main->SetBounds(placed);
  });
  ASSERT_TRUE(eventually(
      [&] { return onLoop([](desktopApp& app) { return app.main->Bounds(); }) == placed; }));
  onLoop([](desktopApp& app) { app.windows->saveSizes(app); });
  auto [saved, err] = config::Load(profile_ / "settings.json");
  ASSERT_FALSE(err);
  EXPECT_EQ(saved.MainWindow.X, placed.X);
  EXPECT_EQ(saved.MainWindow.Y, placed.Y);
  EXPECT_EQ(saved.MainWindow.Width, placed.Width);
  EXPECT_EQ(saved.MainWindow.Height, placed.Height);
  EXPECT_TRUE(saved.MainWindow.Positioned);
  EXPECT_FALSE(saved.MainWindow.Screen.empty());

  stopRun();
  startRun(saved);
  onLoop([](desktopApp& app) { app.windows->openMain(app, ""); });
  EXPECT_EQ(onLoop([](desktopApp& app) { return app.main->Bounds(); }), placed);
  EXPECT_TRUE(onLoop([](desktopApp& app) { return app.main->IsVisible(); }));
}

}  // namespace
}  // namespace koravel::desktop
