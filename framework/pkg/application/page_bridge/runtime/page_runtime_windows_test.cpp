// The page runtime under Wine, through the whole road: a page of the asset host in the run's
// headless browser imports "/fenro/runtime.js" from the platform's asset server, calls its own
// window and a bound service method through it, and talks to a stream handler over its
// FenroSocket.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/pkg/application/bindings/method_list.hpp"
#include "framework/pkg/application/streams/stream_conn.hpp"
#include "framework/pkg/application/testing/asset_page_windows_testing.hpp"

// Pages name bound methods by namespace, type and method: the service lives in a named namespace.
namespace fenro::application::pageruntime {

class tally {
 public:
  Result<int> Add(int a, int b) {
    if (a < 0) return std::unexpected(Error("negative numbers are not added"));
    return a + b;
  }
  // The length of what the page sent, so that a body cut or misjoined on its way shows.
  std::size_t Length(const std::string& text) { return text.size(); }

  static void BoundMethods(BoundMethodList<tally>& methods) {
    methods.Method("Add", &tally::Add).Method("Length", &tally::Length);
  }
};

}  // namespace fenro::application::pageruntime

namespace fenro::application {
namespace {

using testing::seenList;

// The page reports through the web view's road: every message the runtime sends to its window
// is echoed as {"sent": message}, and run(name, promise) reports {name: answer} or
// {name: {failed}}.
constexpr std::string_view kRuntimePage = R"(<!doctype html><title>runtime</title>
<script src="/reporting.js"></script>
<script type="module">
import * as fenro from '/fenro/runtime.js';
window.fenroModule = fenro;
const pattern = (size, seed) => {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; ++i) bytes[i] = (i * 31 + seed * 7 + (i >> 13)) & 255;
  return bytes;
};
// Sends each message of the sizes given over a FenroSocket to "echo" once it is open, and
// compares what comes back, in order, byte for byte.
window.socketEcho = (sizes) => new Promise((resolve, reject) => {
  const socket = new fenro.FenroSocket('echo');
  const sent = sizes.map((size, i) => pattern(size, i + 1));
  const echoed = [];
  socket.onopen = () => sent.forEach((bytes) => socket.send(bytes));
  socket.onmessage = (event) => {
    echoed.push(new Uint8Array(event.data));
    if (echoed.length < sent.length) return;
    socket.close();
    resolve({lengths: echoed.map((bytes) => bytes.length),
             same: echoed.map((bytes, i) => bytes.length === sent[i].length &&
                                            bytes.every((b, j) => b === sent[i][j]))});
  };
  socket.onclose = (event) => {
    if (echoed.length < sent.length) reject(new Error('closed: ' + event.code + ' ' + event.reason));
  };
});
window.run = (name, promise) => promise.then((answer) => report({[name]: answer}),
    (e) => report({[name]: {failed: e.name + ': ' + e.message}}));
report({loaded: true});
</script>)";

const std::string kTally = "fenro.application.pageruntime.tally.";

class PageRuntimeUnderWine : public assetPageWindows {
 protected:
  PageRuntimeUnderWine() : assetPageWindows(kRuntimePage) {}

  void adjust(Options& options) override {
    assetPageWindows::adjust(options);
    options.Services = {Service::New(std::make_shared<pageruntime::tally>())};
  }

  // A window on the runtime page, once the page has the runtime and the window heard it ready.
  // Hidden: the run's other window tests keep the desktop's focus.
  std::shared_ptr<WebviewWindow> openRuntimePage() {
    WebviewWindowOptions options = testing::named("runtime");
    options.URL = "/";
    options.Hidden = true;
    auto window = keep(options);
    EXPECT_TRUE(heard(R"({"loaded":true})")) << "the page never loaded the runtime";
    EXPECT_TRUE(heard(R"({"sent":"fenro:runtime:ready"})")) << "the runtime never reported ready";
    return window;
  }

  nlohmann::json ask(const std::shared_ptr<WebviewWindow>& window, const std::string& name,
                     const std::string& script,
                     std::chrono::milliseconds within = std::chrono::seconds(20)) {
    const std::string prefix = "{\"" + name + "\":";
    window->ExecJS("run('" + name + "', " + script + ")");
    std::string reported;
    if (!testing::eventually(
            [&] {
              for (const std::string& m : messages_->get()) {
                if (m.starts_with(prefix)) reported = m;
              }
              return !reported.empty();
            },
            within)) {
      return "no answer to " + name;
    }
    return nlohmann::json::parse(reported)[name];
  }
};

TEST_F(PageRuntimeUnderWine, ThePageCallsItsWindowAndABoundMethodThroughTheRuntime) {
  auto window = openRuntimePage();
  struct callCase {
    std::string script;
    nlohmann::json want;
  };
  const std::vector<callCase> cases = {
      {"fenroModule.Window.Name()", "runtime"},
      // A page's call reaches its own window whatever window it names.
      {"fenroModule.Window.Get('other').Name()", "runtime"},
      {"fenroModule.Window.SetSize(420, 310)", nlohmann::json::object()},
      {"fenroModule.Window.SetPosition(33, 44)", nlohmann::json::object()},
      {"fenroModule.Window.Size()", {{"height", 310}, {"width", 420}}},
      {"fenroModule.Window.Position()", {{"x", 33}, {"y", 44}}},
      {"fenroModule.Window.SetSize('wide', 1)",
       {{"failed", "Error: Invalid window call: missing or invalid argument 'width'"}}},
      {"fenroModule.Call.ByName('" + kTally + "Add', 2, 3)", 5},
      {"fenroModule.Call.ByName('" + kTally + "Add', -1, 3)",
       {{"failed", "RuntimeError: negative numbers are not added"}}},
      // Over a part's size: sent in parts and joined again before the method sees it.
      {"fenroModule.Call.ByName('" + kTally + "Length', 'ab\u20ac'.repeat(200000))", 1000000},
      {"fenroModule.Events.Emit('page-said', {n: 1})", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ask(window, "c" + std::to_string(i), cases[i].script), cases[i].want)
        << cases[i].script;
  }
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(hwndOf(window), &rect));
  EXPECT_EQ(rect.left, 33);
  EXPECT_EQ(rect.top, 44);
  EXPECT_EQ(rect.right - rect.left, 420);
  EXPECT_EQ(rect.bottom - rect.top, 310);
}

TEST_F(PageRuntimeUnderWine,
       MessagesOfOneByte64KiBAnd4MiBComeBackOverAFenroSocketIntactAndInOrder) {
  auto windows = std::make_shared<seenList<std::string>>();
  app->HandleStream("echo", [windows](const std::shared_ptr<StreamConn>& conn) {
    auto window = conn->Window();
    windows->add(window ? window->Name() : "none");
    while (Result<std::string> message = conn->Receive()) {
      if (!conn->Send(std::move(*message))) return;
    }
  });
  auto window = openRuntimePage();
  const nlohmann::json answer =
      ask(window, "echo", "socketEcho([1, 65536, 4194304])", std::chrono::seconds(90));
  ASSERT_TRUE(answer.is_object() && !answer.contains("failed")) << answer.dump();
  EXPECT_EQ(answer["lengths"], nlohmann::json::array({1, 65536, 4194304}));
  EXPECT_EQ(answer["same"], nlohmann::json::array({true, true, true}));
  EXPECT_EQ(windows->get(), std::vector<std::string>{"runtime"})
      << "the handler sees the page's own window";
}

}  // namespace
}  // namespace fenro::application
