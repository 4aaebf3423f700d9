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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bench/page_bench_windows.hpp"
#include "framework/internal/assetserver/asset_file_server.hpp"
#include "framework/internal/assetserver/dir_tree.hpp"
#include "framework/pkg/application/bindings/method_list.hpp"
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

}  // namespace

int main(int argc, char** argv) {
  const int roundTrips = argc > 1 ? std::max(4, std::atoi(argv[1])) : 200;
  const int mib = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 63) : 16;
  const int bodies = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

  standin::scratchFolder pages;
  std::ofstream(pages.path() / "index.html", std::ios::binary) << kBenchPage;
  std::ofstream(pages.path() / "small.txt", std::ios::binary) << std::string(64, 's');
  Result<std::shared_ptr<internal::assetserver::FileTree>> tree =
      internal::assetserver::NewDirTree(pages.path());
  if (!tree)
    return timedpage::fail("page_bridge_windows_bench", "the page folder cannot be served");
  application::Options options;
  options.Assets.Handler = internal::assetserver::newAssetFileServerFS(std::move(*tree));
  options.Services = {application::Service::New(std::make_shared<application::pagebench::sink>())};
  const std::optional<nlohmann::json> got =
      timedpage::measure({.program = "page_bridge_windows_bench",
                          .windowClass = "FenroPageBridgeBench",
                          .key = "calls",
                          .tellReady = true},
                         std::move(options),
                         "run(" + std::to_string(roundTrips) + ", " + std::to_string(mib) + ", " +
                             std::to_string(bodies) + ")");
  if (!got) return 1;
  const double calls = (*got)["calls"], fetches = (*got)["fetches"];
  const double parts = (*got)["parts"], whole = (*got)["whole"];
  std::printf(
      "runtime call round trip %.2f ms, small static fetch %.2f ms: %.2fx (goal: at most "
      "1.5x; %d each)\n",
      calls, fetches, calls / fetches, roundTrips);
  std::printf(
      "%d MiB call body in %d parts %.0f ms, in one POST %.0f ms: %.2fx (goal: at most "
      "1.3x; %d each)\n",
      mib, mib, parts, whole, parts / whole, bodies);
  return 0;
}
