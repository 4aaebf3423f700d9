// A window's page at the asset host under Wine, with the stand-in runtime served by a real
// headless browser: the platform's asset server answers the page's requests from a folder of
// pages, and a request the page gives up cancels the context its handler serves it under.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "framework/internal/assetserver/asset_file_server.hpp"
#include "framework/internal/assetserver/dir_tree.hpp"
#include "framework/pkg/application/testing/webview_window_windows_testing.hpp"
#include "harness/webview2/testing.hpp"

namespace fenro::application {
namespace {

namespace assetserver = internal::assetserver;
namespace httpmodel = internal::httpmodel;
namespace standin = ::harness::webview2;
using testing::eventually;
using testing::seenList;

constexpr std::size_t kLargeFileSize = 2 * 1024 * 1024;

// The large file's bytes: no run of them repeats at a short distance, so a wrong offset shows.
char largeFileByte(std::size_t i) {
  return static_cast<char>((i % 251) ^ (i / 4096));
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The page reports what it fetched as a message; its slow fetch can be started and given up.
constexpr std::string_view kIndexPage = R"(<!doctype html><title>pages</title><script>
const post = (o) => chrome.webview.postMessage(JSON.stringify(o));
const bytes = async (r) => Array.from(new Uint8Array(await r.arrayBuffer()));
(async () => {
  const about = await fetch('/about');
  const ranged = await fetch('/big.bin', {headers: {Range: 'bytes=1048576-1048591'}});
  const whole = await fetch('/big.bin');
  const missing = await fetch('/missing.js');
  post({
    about: [about.status, about.headers.get('Content-Type'), await about.text()],
    ranged: [ranged.status, ranged.headers.get('Content-Range'), await bytes(ranged)],
    whole: [whole.status, (await whole.arrayBuffer()).byteLength],
    missing: [missing.status, await missing.text()],
  });
})().catch((e) => post({failed: String(e)}));
window.giveUp = new AbortController();
window.startSlow = () => fetch('/slow', {signal: window.giveUp.signal})
    .then(() => post({slow: 'answered'}), (e) => post({slow: e.name}));
</script>)";

// Windows of an application whose asset handler serves a folder whose only "index.html" lies in
// a subfolder, and whose middleware holds "/slow" until its context ends.
class AssetHostPages : public testing::standInWindows {
 protected:
  void SetUp() override {
    const auto endpoint = standin::browserEndpoint();
    ASSERT_TRUE(endpoint)
        << "no headless browser runs for this test run: the ctest fixture 'browser' "
           "(scripts/browser start) starts one, and scripts/setup.sh installs chromium";
    chosen_ = std::make_unique<standin::browserChosen>(*endpoint);
    writeFile(pages_.path() / "site" / "index.html", std::string(kIndexPage));
    writeFile(pages_.path() / "site" / "about.html", "<p>about</p>");
    std::string large(kLargeFileSize, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = largeFileByte(i);
    writeFile(pages_.path() / "site" / "big.bin", large);
    standInWindows::SetUp();
  }

  void adjust(Options& options) override {
    Result<std::shared_ptr<assetserver::FileTree>> tree = assetserver::NewDirTree(pages_.path());
    ASSERT_TRUE(tree) << tree.error().Text();
    options.Assets.Handler = assetserver::newAssetFileServerFS(std::move(*tree));
    options.Assets.Middleware = [slow = slow_](httpmodel::Handler next) {
      return [next, slow](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
        if (r.Path() != "/slow") {
          next(w, r);
          return;
        }
        slow->add("started");
        const auto ended = r.Context.Done().ReceiveFor(std::chrono::seconds(20));
        slow->add(ended.status == conc::RecvStatus::Closed ? "cancelled" : "never cancelled");
        w.Write("too late");
      };
    };
    options.RawMessageHandler = [messages = messages_](const std::shared_ptr<Window>&,
                                                       const std::string& text,
                                                       const OriginInfo&) { messages->add(text); };
  }

  void TearDown() override {
    standInWindows::TearDown();
    chosen_.reset();
  }

  standin::scratchFolder pages_;
  std::unique_ptr<standin::browserChosen> chosen_;
  std::shared_ptr<seenList<std::string>> messages_ = std::make_shared<seenList<std::string>>();
  std::shared_ptr<seenList<std::string>> slow_ = std::make_shared<seenList<std::string>>();
};

TEST_F(AssetHostPages, ThePageAndItsFetchesAreServedFromTheFolderAndAGivenUpFetchIsCancelled) {
  WebviewWindowOptions options = testing::named("pages");
  options.URL = "/";
  // Never shown: the run's other window tests keep the desktop's focus.
  options.Hidden = true;
  auto window = open(options);
  ASSERT_TRUE(messages_->waitSize(1)) << "the page at the asset host never reported";

  std::string ranged;
  for (std::size_t i = 1048576; i <= 1048591; ++i) {
    ranged +=
        (ranged.empty() ? "" : ",") + std::to_string(static_cast<unsigned char>(largeFileByte(i)));
  }
  EXPECT_EQ(messages_->get()[0], R"({"about":[200,"text/html; charset=utf-8","<p>about</p>"],)"
                                 R"("ranged":[206,"bytes 1048576-1048591/2097152",[)" +
                                     ranged +
                                     R"(]],)"
                                     R"("whole":[200,2097152],"missing":[404,""]})");

  window->HandleMessage("fenro:runtime:ready");
  window->ExecJS("startSlow()");
  ASSERT_TRUE(slow_->waitSize(1)) << "the slow fetch never reached its handler";
  window->ExecJS("giveUp.abort()");
  ASSERT_TRUE(slow_->waitSize(2));
  EXPECT_EQ(slow_->get()[1], "cancelled");
  ASSERT_TRUE(messages_->waitSize(2));
  EXPECT_EQ(messages_->get()[1], R"({"slow":"AbortError"})");

  // The webview goes with the window at once, and may take the answer to the disabling of its
  // interception along: that is logged, and is the one error there may be.
  window->destroy();
  ASSERT_TRUE(eventually([] { return testing::control().pendingCompletions() == 0; }));
  for (const std::string& error : errors().get()) {
    EXPECT_EQ(error, "Disabling Windows request interception: winapi error #2147947423");
  }
  errors().clear();
}

}  // namespace
}  // namespace fenro::application
