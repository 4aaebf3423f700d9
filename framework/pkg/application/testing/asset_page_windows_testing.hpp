#pragma once

// Window tests under Wine whose page is served from a folder of the test's own at the asset host
// and shown by the run's headless browser behind the stand-in runtime; whatever the page posts
// through the web view's road is kept in `messages_`, and the windows the test opens with `keep`
// are destroyed before the application ends. Beside the page the folder serves
// "/reporting.js": `report(o)` posts o as JSON, and every message the page's runtime sends its
// window is echoed as {"sent": message}.
//
//   class MyPage : public assetPageWindows {
//    protected:
//     MyPage() : assetPageWindows(kMyPage) {}
//   };

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/assetserver/asset_file_server.hpp"
#include "framework/internal/assetserver/dir_tree.hpp"
#include "framework/pkg/application/testing/webview_window_windows_testing.hpp"
#include "harness/webview2/testing.hpp"

namespace fenro::application {

inline constexpr std::string_view kReportingScript = R"(
const post = chrome.webview.postMessage.bind(chrome.webview);
window.report = (o) => post(JSON.stringify(o));
chrome.webview.postMessage = (m) => {
  post(m);
  if (typeof m === 'string' && m.startsWith('fenro:')) report({sent: m});
};
)";

class assetPageWindows : public testing::standInWindows {
 protected:
  // `page`: the folder's index.html.
  explicit assetPageWindows(std::string_view page) : page_(page) {}

  void SetUp() override {
    const auto endpoint = ::harness::webview2::browserEndpoint();
    ASSERT_TRUE(endpoint)
        << "no headless browser runs for this test run: the ctest fixture 'browser' "
           "(scripts/browser start) starts one, and scripts/setup.sh installs chromium";
    chosen_ = std::make_unique<::harness::webview2::browserChosen>(*endpoint);
    std::filesystem::create_directories(pages_.path());
    std::ofstream(pages_.path() / "index.html", std::ios::binary) << page_;
    std::ofstream(pages_.path() / "reporting.js", std::ios::binary) << kReportingScript;
    leftOver_ = testing::control().pendingCompletions();
    standInWindows::SetUp();
  }

  void adjust(Options& options) override {
    Result<std::shared_ptr<internal::assetserver::FileTree>> tree =
        internal::assetserver::NewDirTree(pages_.path());
    ASSERT_TRUE(tree) << tree.error().Text();
    options.Assets.Handler = internal::assetserver::newAssetFileServerFS(std::move(*tree));
    options.RawMessageHandler = [messages = messages_](const std::shared_ptr<Window>&,
                                                       const std::string& text,
                                                       const OriginInfo&) { messages->add(text); };
  }

  void TearDown() override {
    for (auto& window : opened_) window->destroy();
    // Answers posted to the application of a test after its main thread ended are never taken;
    // they are not this test's to wait for.
    EXPECT_TRUE(
        testing::eventually([&] { return testing::control().pendingCompletions() <= leftOver_; }));
    // The webview may take the answer to the disabling of its interception along with it.
    for (const std::string& error : errors().get()) {
      EXPECT_EQ(error, "Disabling Windows request interception: winapi error #2147947423");
    }
    errors().clear();
    standInWindows::TearDown();
    chosen_.reset();
  }

  // A window the test opens, destroyed when the test ends.
  std::shared_ptr<WebviewWindow> keep(const WebviewWindowOptions& options) {
    auto window = open(options);
    opened_.push_back(window);
    return window;
  }

  // Whether the page posted the message, waiting a while for it.
  bool heard(const std::string& message) {
    return testing::eventually([&] {
      const std::vector<std::string> seen = messages_->get();
      return std::find(seen.begin(), seen.end(), message) != seen.end();
    });
  }

  std::shared_ptr<testing::seenList<std::string>> messages_ =
      std::make_shared<testing::seenList<std::string>>();

 private:
  std::vector<std::shared_ptr<WebviewWindow>> opened_;
  std::string page_;
  ::harness::webview2::scratchFolder pages_;
  std::unique_ptr<::harness::webview2::browserChosen> chosen_;
  std::int32_t leftOver_ = 0;
};

}  // namespace fenro::application
