// Under Wine: runtime calls from a page at the asset host, timed by the page itself, in the
// headless browser behind the stand-in runtime (HARNESS_WEBVIEW2_BROWSER, its DevTools address). A
// bound method's round trip through the runtime path beside a fetch of a small static file through
// the same road; and a 16 MiB call body sent in 1 MiB parts beside the same body in one POST.
//
//   page_bridge_windows_bench [ROUND_TRIPS [MIB [BODIES]]]
//     round trips of each kind (default 200), MiB of the large body (default 16), large bodies
//     sent each way (default 3)
//
// Both kinds alternate in blocks, after a first block of each that warms the road; the large
// bodies follow, alternating.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "framework/internal/assetserver/asset_file_server.hpp"
#include "framework/internal/assetserver/dir_tree.hpp"
#include "framework/pkg/application/bindings/method_list.hpp"
#include "framework/pkg/application/core/windows_platform_windows.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "harness/webview2/testing.hpp"

namespace fenro::application::pagebench {

class sink {
 public:
  int Ping(int n) { return n + 1; }
  std::size_t Take(const std::string& text) { return text.size(); }

  static void BoundMethods(BoundMethodList<sink>& methods) {
    methods.Method("Ping", &sink::Ping).Method("Take", &sink::Take);
  }
};

}  // namespace fenro::application::pagebench

namespace {

using namespace fenro;
namespace standin = ::harness::webview2;
using namespace std::chrono_literals;

// The page measures and reports {calls, fetches: ms per round trip; parts, whole: ms per 16 MiB
// body} or {failed}. A failed answer fails the run: a figure of failures is no figure.
constexpr std::string_view kBenchPage = R"(<!doctype html><title>bench</title><script>
const post = (o) => chrome.webview.postMessage(JSON.stringify(o));
const sink = 'fenro.application.pagebench.sink.';
const checked = async (r, want) => {
  const text = await r.text();
  if (r.status !== 200 || (want !== undefined && text !== want)) {
    throw new Error(r.url + ' answered ' + r.status + ': ' + text.slice(0, 200));
  }
};
const call = (n) => fetch('/fenro/runtime', {method: 'POST', body: JSON.stringify(
    {object: 0, method: 0, args: {'call-id': 'b', methodName: sink + 'Ping', args: [n]}})})
    .then((r) => checked(r, String(n + 1)));
const small = () => fetch('/small.txt', {cache: 'no-store'}).then((r) => checked(r));
const timed = async (count, one) => {
  const start = performance.now();
  for (let i = 0; i < count; ++i) await one(i);
  return performance.now() - start;
};
const kMiB = 1048576;
let body = '', taken = '';
const whole = () => fetch('/fenro/runtime', {method: 'POST', body}).then((r) => checked(r, taken));
let sets = 0;
const parts = async () => {
  const id = 'set-' + sets++;
  const total = Math.ceil(body.length / kMiB);
  for (let index = 0; index < total; ++index) {
    const r = await fetch('/fenro/runtime', {method: 'POST',
      headers: {'x-fenro-chunk-id': id, 'x-fenro-chunk-index': String(index),
                'x-fenro-chunk-total': String(total)},
      body: body.slice(index * kMiB, (index + 1) * kMiB)});
    await checked(r, index === total - 1 ? taken : '');
  }
};
window.measure = async (roundTrips, mib, bodies) => {
  taken = String(mib * kMiB - 200);
  body = JSON.stringify({object: 0, method: 0, args: {'call-id': 'big',
      methodName: sink + 'Take', args: ['x'.repeat(mib * kMiB - 200)]}});
  const block = Math.max(1, Math.floor(roundTrips / 4));
  await timed(block, call);
  await timed(block, small);
  let calls = 0, fetches = 0, partsTime = 0, wholeTime = 0;
  for (let done = 0; done < roundTrips; done += block) {
    calls += await timed(block, call);
    fetches += await timed(block, small);
  }
  const blocks = Math.ceil(roundTrips / block);
  for (let i = 0; i < bodies; ++i) {
    partsTime += await timed(1, parts);
    wholeTime += await timed(1, whole);
  }
  return {calls: calls / (blocks * block), fetches: fetches / (blocks * block),
          parts: partsTime / bodies, whole: wholeTime / bodies};
};
window.run = (roundTrips, mib, bodies) => measure(roundTrips, mib, bodies).then(post, (e) => post({failed: String(e)}));
post({ready: true});
</script>)";

int fail(const char* what) {
  std::fprintf(stderr, "page_bridge_windows_bench: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int roundTrips = argc > 1 ? std::max(4, std::atoi(argv[1])) : 200;
  const int mib = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 63) : 16;
  const int bodies = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  if (GetEnvironmentVariableW(L"HARNESS_WEBVIEW2_BROWSER", nullptr, 0) == 0) {
    return fail("HARNESS_WEBVIEW2_BROWSER names no headless browser (scripts/browser start)");
  }

  standin::scratchFolder pages;
  std::ofstream(pages.path() / "index.html", std::ios::binary) << kBenchPage;
  std::ofstream(pages.path() / "small.txt", std::ios::binary) << std::string(64, 's');
  Result<std::shared_ptr<internal::assetserver::FileTree>> tree =
      internal::assetserver::NewDirTree(pages.path());
  if (!tree) return fail("the page folder cannot be served");

  const std::filesystem::path runtime =
      std::filesystem::temp_directory_path() / L"fenro-page-bridge-bench-runtime";
  standin::installClientDll(runtime, standin::standInDll());
  standin::scratchFolder data;

  conc::Cell<std::string> ready, figures;
  application::installWindowsPlatform();
  application::Options options;
  options.DisableDefaultSignalHandler = true;
  options.Windows.WndClass = "FenroPageBridgeBench";
  options.Windows.DisableQuitOnLastWindowClosed = true;
  options.Windows.WebviewBrowserPath = standin::utf8Of(runtime);
  options.Windows.WebviewUserDataPath = standin::utf8Of(data.path());
  options.Assets.Handler = internal::assetserver::newAssetFileServerFS(std::move(*tree));
  options.Services = {application::Service::New(std::make_shared<application::pagebench::sink>())};
  options.RawMessageHandler = [&](const std::shared_ptr<application::Window>&,
                                  const std::string& text, const application::OriginInfo&) {
    if (ready.TryGet() == nullptr) {
      ready.Set(text);
    } else if (figures.TryGet() == nullptr) {
      figures.Set(text);
    }
  };
  application::App* app =
      application::newApplication(std::move(options), application::frameworkQueues{});
  conc::Cell<Result<>> result;
  std::thread main([&] { result.Set(app->Run()); });
  while (app->impl() == nullptr && result.TryGet() == nullptr) std::this_thread::yield();

  application::WebviewWindowOptions windowOptions;
  windowOptions.URL = "/";
  windowOptions.Hidden = true;
  auto window = application::NewWindow(*app, std::move(windowOptions));
  app->Window.Add(window);
  window->Run();
  int status = 0;
  if (ready.WaitFor(30s) == nullptr) {
    status = fail("the page at the asset host never reported");
  } else {
    // The page loads no runtime script of its own, which would say it is ready; until then the
    // window holds the scripts it is given.
    window->HandleMessage("fenro:runtime:ready");
    window->ExecJS("run(" + std::to_string(roundTrips) + ", " + std::to_string(mib) + ", " +
                   std::to_string(bodies) + ")");
    const std::string* text = figures.WaitFor(60s);
    const nlohmann::json got = text ? nlohmann::json::parse(*text, nullptr, false) : nullptr;
    if (!got.is_object() || !got.contains("calls")) {
      status = fail(text ? text->c_str() : "the page never reported its figures");
    } else {
      const double calls = got["calls"], fetches = got["fetches"];
      const double parts = got["parts"], whole = got["whole"];
      std::printf(
          "runtime call round trip %.2f ms, small static fetch %.2f ms: %.2fx (goal: at most "
          "1.5x; %d each)\n",
          calls, fetches, calls / fetches, roundTrips);
      std::printf(
          "%d MiB call body in %d parts %.0f ms, in one POST %.0f ms: %.2fx (goal: at most "
          "1.3x; %d each)\n",
          mib, mib, parts, whole, parts / whole, bodies);
    }
  }
  window->destroy();
  app->Quit();
  main.join();
  app->queues().closeAll();
  return status;
}
