// Runtime calls from a page at the asset host under Wine, through the whole road: the real headless
// browser behind the stand-in runtime, the window's request bridge, the platform's asset server and
// the default HTTP transport, to a bound service method and to the calling window.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/pkg/application/bindings/method_list.hpp"
#include "framework/pkg/application/testing/asset_page_windows_testing.hpp"

// Pages name bound methods by namespace, type and method: the service lives in a named namespace.
namespace fenro::application::pagecalls {

class tally {
 public:
  Result<int> Add(int a, int b) {
    if (a < 0) return std::unexpected(Error("negative numbers are not added"));
    return a + b;
  }
  // What the page sent, with its length, so that a misjoined or cut body shows.
  nlohmann::json Echo(const std::string& text) { return {{"length", text.size()}, {"text", text}}; }
  // How often it was called, this time included.
  int Touch() { return ++touched; }

  static void BoundMethods(BoundMethodList<tally>& methods) {
    methods.Method("Add", &tally::Add).Method("Echo", &tally::Echo).Method("Touch", &tally::Touch);
  }

  std::atomic<int> touched{0};
};

}  // namespace fenro::application::pagecalls

namespace fenro::application {
namespace {

// The page's side of the transport: a call is a POST of {object, method, args} to the runtime
// path, whole or in numbered parts that share an id; each answer is reported as [status, content
// type, body] in a message. `run(name, promise)` posts {name: answer} or {name: {failed}}.
constexpr std::string_view kCallsPage = R"(<!doctype html><title>calls</title><script>
const post = (o) => chrome.webview.postMessage(JSON.stringify(o));
const answerOf = async (r) => [r.status, r.headers.get('Content-Type'), await r.text()];
// The window's page token, as the page runtime sends it.
const own = (headers) => Object.assign({'x-fenro-page-token': window._fenro.pageToken}, headers);
window.call = (object, method, args, headers = {}) => fetch('/fenro/runtime', {
  method: 'POST', headers: own(headers), body: JSON.stringify({object, method, args})})
  .then(answerOf);
window.bound = (id, name, args) => call(0, 0, {'call-id': id, methodName: name, args});
// Parts are cut from the body's UTF-8 bytes, the first cut inside a character.
window.callInParts = async (object, method, args, parts, order) => {
  const body = new TextEncoder().encode(JSON.stringify({object, method, args}));
  let size = Math.ceil(body.length / parts);
  while ((body[size] & 0xc0) !== 0x80) ++size;
  const answers = [];
  for (const index of order) {
    answers.push(await fetch('/fenro/runtime', {method: 'POST',
      headers: own({'x-fenro-chunk-id': 'set-' + parts, 'x-fenro-chunk-index': String(index),
                    'x-fenro-chunk-total': String(parts)}),
      body: body.slice(index * size, (index + 1) * size)}).then(answerOf));
  }
  return answers;
};
// A data: document in a frame, of an origin of its own, calls the runtime as the page would and
// tells the page whether its request was answered or blocked.
window.fromForeignFrame = (body) => new Promise((resolve) => {
  addEventListener('message', (e) => resolve(e.data), {once: true});
  const frame = document.createElement('iframe');
  frame.src = 'data:text/html,' + encodeURIComponent('<script>fetch("' + location.origin +
      '/fenro/runtime", {method: "POST", body: ' + JSON.stringify(body) + '}).then(' +
      '(r) => parent.postMessage("answered " + r.status, "*"),' +
      '() => parent.postMessage("blocked", "*"));<' + '/script>');
  document.body.appendChild(frame);
});
window.run = (name, promise) => promise.then((answer) => post({[name]: answer}),
                                             (e) => post({[name]: {failed: String(e)}}));
post({ready: true});
</script>)";

const std::string kTally = "fenro.application.pagecalls.tally.";
constexpr int kCallObject = 0;
constexpr int kWindowObject = 6;
// Methods of the window object.
constexpr int kPosition = 0;
constexpr int kName = 18;
constexpr int kSetPosition = 24;
constexpr int kSetSize = 33;
constexpr int kSize = 37;

class PageRuntimeCalls : public assetPageWindows {
 protected:
  PageRuntimeCalls() : assetPageWindows(kCallsPage) {}

  void adjust(Options& options) override {
    assetPageWindows::adjust(options);
    options.Services = {Service::New(tally_)};
    options.WarningHandler = [warnings = warnings_](const std::string& line) {
      warnings->add(line);
    };
  }

  std::shared_ptr<pagecalls::tally> tally_ = std::make_shared<pagecalls::tally>();
  std::shared_ptr<testing::seenList<std::string>> warnings_ =
      std::make_shared<testing::seenList<std::string>>();

  // A hidden window on the calls page, once its script runs: the run's other window tests keep the
  // desktop's focus.
  std::shared_ptr<WebviewWindow> openCallsPage() {
    WebviewWindowOptions options = testing::named("calls");
    options.URL = "/";
    options.Hidden = true;
    auto window = keep(options);
    EXPECT_TRUE(messages_->waitSize(1)) << "the page at the asset host never reported";
    if (!messages_->get().empty()) {
      EXPECT_EQ(messages_->get()[0], R"({"ready":true})");
    }
    window->HandleMessage("fenro:runtime:ready");
    return window;
  }

  // Runs `script` (a promise) in the page as `name`; the answer it reported.
  nlohmann::json ask(const std::shared_ptr<WebviewWindow>& window, const std::string& name,
                     const std::string& script) {
    const std::size_t before = messages_->get().size();
    window->ExecJS("run('" + name + "', " + script + ")");
    if (!messages_->waitSize(before + 1)) return "no answer to " + name;
    const nlohmann::json reported = nlohmann::json::parse(messages_->get()[before]);
    return reported.contains(name) ? reported[name] : reported;
  }
};

nlohmann::json answer(int status, const std::string& type, const std::string& body) {
  return {status, type, body};
}

TEST_F(PageRuntimeCalls, ABoundMethodAnswersItsResultOrItsErrorAndTheWindowMovesAndSizes) {
  auto window = openCallsPage();
  // A window the page names: its calls still reach its own window.
  WebviewWindowOptions otherOptions = testing::named("other");
  otherOptions.URL = "about:blank";
  otherOptions.Hidden = true;
  auto other = keep(otherOptions);

  struct callCase {
    std::string script;
    nlohmann::json want;
  };
  const std::vector<callCase> cases = {
      {"call(" + std::to_string(kWindowObject) + ", " + std::to_string(kName) + ")",
       answer(200, "text/plain", "calls")},
      {"call(" + std::to_string(kWindowObject) + ", " + std::to_string(kName) +
           ", undefined, {'x-fenro-window-name': 'other', 'x-fenro-window-id': '0'})",
       answer(200, "text/plain", "calls")},
      {"bound('1', '" + kTally + "Add', [2, 3])", answer(200, "application/json", "5")},
      {"bound('2', '" + kTally + "Add', [-1, 3])",
       answer(422, "application/json",
              R"({"message":"negative numbers are not added","cause":{},"kind":"RuntimeError"})")},
      {"bound('3', '" + kTally + "Add', ['two', 3])",
       answer(422, "application/json",
              R"({"message":"could not parse argument #0: cannot read a JSON string as int32",)"
              R"("cause":{},"kind":"TypeError"})")},
      {"call(" + std::to_string(kWindowObject) + ", " + std::to_string(kSetSize) +
           ", {width: 420, height: 310}, {'x-fenro-window-name': 'other'})",
       answer(200, "application/json", "{}")},
      {"call(" + std::to_string(kWindowObject) + ", " + std::to_string(kSetPosition) +
           ", {x: 33, y: 44})",
       answer(200, "application/json", "{}")},
      {"call(" + std::to_string(kWindowObject) + ", " + std::to_string(kSize) + ")",
       answer(200, "application/json", R"({"height":310,"width":420})")},
      {"call(" + std::to_string(kWindowObject) + ", " + std::to_string(kPosition) + ")",
       answer(200, "application/json", R"({"x":33,"y":44})")},
      // A window method's error is plain text.
      {"call(" + std::to_string(kWindowObject) + ", " + std::to_string(kSetSize) +
           ", {width: 'wide'})",
       answer(422, "text/plain", "Invalid window call: missing or invalid argument 'width'")},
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
  ASSERT_TRUE(GetWindowRect(hwndOf(other), &rect));
  EXPECT_NE(rect.right - rect.left, 420) << "the page sized the window it named";
}

TEST_F(PageRuntimeCalls, ABodySentInPartsIsJoinedInIndexOrderAndAnsweredOnTheLastPart) {
  auto window = openCallsPage();
  // Parts of about 400 KB, each of a different letter between euro signs, sent out of order: a
  // part joined out of place, dropped, cut or re-encoded changes the echo.
  const std::string text =
      "(() => { let t = ''; for (const c of 'abc') t += (c + '\u20ac')"
      ".repeat(100000); return t; })()";
  const nlohmann::json answers = ask(window, "parts",
                                     "callInParts(0, 0, {'call-id': 'p', methodName: '" + kTally +
                                         "Echo', args: [" + text + "]}, 3, [2, 0, 1])");
  ASSERT_TRUE(answers.is_array() && answers.size() == 3) << answers.dump().substr(0, 400);
  // The parts before the last are taken with an empty answer.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(answers[i][0], 200) << i;
    EXPECT_EQ(answers[i][2], "") << i;
  }
  ASSERT_EQ(answers[2][0], 200) << answers[2].dump().substr(0, 400);
  EXPECT_EQ(answers[2][1], "application/json");
  const nlohmann::json echoed = nlohmann::json::parse(answers[2][2].get<std::string>());
  std::string want;
  for (const char* letter : {"a", "b", "c"}) {
    for (int i = 0; i < 100000; ++i) want += std::string(letter) + "\u20ac";
  }
  EXPECT_EQ(echoed["length"], want.size());
  EXPECT_TRUE(echoed["text"] == want) << echoed["text"].dump().substr(0, 200);
}

TEST_F(PageRuntimeCalls, ADocumentOfAnotherOriginIsRefusedAndTheAssetPagesOwnCallIsAnswered) {
  auto window = openCallsPage();
  const std::string touch = "{'call-id': 't', methodName: '" + kTally + "Touch', args: []}";
  EXPECT_EQ(ask(window, "foreign",
                "fromForeignFrame(JSON.stringify({object: 0, method: 0, args: " + touch + "}))"),
            "blocked");
  // The request reached the asset server and was refused there, before it ran.
  const std::string refusal =
      "refused a runtime call request that came from no page of the asset origin";
  EXPECT_TRUE(testing::eventually([&] {
    const std::vector<std::string> seen = warnings_->get();
    return std::count(seen.begin(), seen.end(), refusal) == 1;
  }));
  EXPECT_EQ(tally_->touched.load(), 0);
  EXPECT_EQ(ask(window, "own", "call(0, 0, " + touch + ")"), answer(200, "application/json", "1"));
}

}  // namespace
}  // namespace fenro::application
