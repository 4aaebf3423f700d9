// Under Wine: runtime calls from a page at the asset host, timed by the page itself, in the
// headless browser behind the stand-in runtime (HARNESS_WEBVIEW2_BROWSER, its DevTools address). A
// bound method's round trip through the runtime path beside a fetch, through the same asset road,
// of a static file of the size of the call's answer; and a 16 MiB call body sent in 1 MiB parts
// beside the same body in one POST. Each figure also comes as the time the program held the
// requests (the framework's own share; the rest is the browser and the stand-in's road).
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
#include "bench/program_share.hpp"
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
// body; trips: round trips of each kind timed} or {failed}. A failed answer fails the run: a
// figure of failures is no figure. Every call answers six digits, as the static file holds.
constexpr std::string_view kBenchPage = R"(<!doctype html><title>bench</title><script>
const post = (o) => chrome.webview.postMessage(JSON.stringify(o));
const sink = 'fenro.application.pagebench.sink.';
// The page loads no runtime script: it sends the window's page token itself, which the native
// side wants on every runtime call.
const tokened = (headers = {}) => ({...headers, 'x-fenro-page-token': window._fenro.pageToken});
const checked = async (r, want) => {
  const text = await r.text();
  if (r.status !== 200 || (want !== undefined && text !== want)) {
    throw new Error(r.url + ' answered ' + r.status + ': ' + text.slice(0, 200));
  }
};
const call = (n) => fetch('/fenro/runtime', {method: 'POST', headers: tokened(),
    body: JSON.stringify({object: 0, method: 0,
                          args: {'call-id': 'b', methodName: sink + 'Ping', args: [100000 + n]}})})
    .then((r) => checked(r, String(100001 + n)));
const small = () => fetch('/answer.json', {cache: 'no-store'}).then((r) => checked(r, '100000'));
const phase = async (name) => {
  const r = await fetch('/bench/phase?' + name, {cache: 'no-store'});
  if (r.status !== 204) throw new Error('the phase ' + name + ' answered ' + r.status);
};
const timed = async (count, one) => {
  const start = performance.now();
  for (let i = 0; i < count; ++i) await one(i);
  return performance.now() - start;
};
const kMiB = 1048576;
let body = '', taken = '';
const whole = () =>
  fetch('/fenro/runtime', {method: 'POST', headers: tokened(), body}).then((r) => checked(r, taken));
let sets = 0;
const parts = async () => {
  const id = 'set-' + sets++;
  const total = Math.ceil(body.length / kMiB);
  for (let index = 0; index < total; ++index) {
    const r = await fetch('/fenro/runtime', {method: 'POST',
      headers: tokened({'x-fenro-chunk-id': id, 'x-fenro-chunk-index': String(index),
                        'x-fenro-chunk-total': String(total)}),
      body: body.slice(index * kMiB, (index + 1) * kMiB)});
    await checked(r, index === total - 1 ? taken : '');
  }
};
window.measure = async (roundTrips, mib, bodies) => {
  taken = String(mib * kMiB - 200);
  body = JSON.stringify({object: 0, method: 0, args: {'call-id': 'big',
      methodName: sink + 'Take', args: ['x'.repeat(mib * kMiB - 200)]}});
  const block = Math.max(1, Math.floor(roundTrips / 4));
  await phase('warm');
  await timed(block, call);
  await timed(block, small);
  let calls = 0, fetches = 0, partsTime = 0, wholeTime = 0;
  for (let done = 0; done < roundTrips; done += block) {
    await phase('calls');
    calls += await timed(block, call);
    await phase('fetches');
    fetches += await timed(block, small);
  }
  const trips = Math.ceil(roundTrips / block) * block;
  for (let i = 0; i < bodies; ++i) {
    await phase('parts');
    partsTime += await timed(1, parts);
    await phase('whole');
    wholeTime += await timed(1, whole);
  }
  return {calls: calls / trips, fetches: fetches / trips, parts: partsTime / bodies,
          whole: wholeTime / bodies, trips};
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
  std::ofstream(pages.path() / "answer.json", std::ios::binary) << "100000";
  Result<std::shared_ptr<internal::assetserver::FileTree>> tree =
      internal::assetserver::NewDirTree(pages.path());
  if (!tree)
    return timedpage::fail("page_bridge_windows_bench", "the page folder cannot be served");
  timedpage::programShare share;
  application::Options options;
  options.Assets.Handler = internal::assetserver::newAssetFileServerFS(std::move(*tree));
  options.Assets.Middleware = share.middleware();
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
  const double trips = (*got)["trips"];
  const double callsHeld = share.heldMs("calls") / trips;
  const double fetchesHeld = share.heldMs("fetches") / trips;
  const double partsHeld = share.heldMs("parts") / bodies;
  const double wholeHeld = share.heldMs("whole") / bodies;
  std::printf(
      "runtime call round trip %.2f ms, static fetch of its answer's size %.2f ms: %.2fx (goal: "
      "at most 1.5x; %d each)\n",
      calls, fetches, calls / fetches, roundTrips);
  std::printf(
      "  in the program (the framework's share; the rest is the browser and the stand-in's "
      "road): call %.3f ms, static fetch %.3f ms: %.2fx\n",
      callsHeld, fetchesHeld, callsHeld / fetchesHeld);
  std::printf(
      "%d MiB call body in %d parts %.0f ms, in one POST %.0f ms: %.2fx (goal: at most "
      "1.3x; %d each)\n",
      mib, mib, parts, whole, parts / whole, bodies);
  std::printf("  in the program: in parts %.1f ms, in one POST %.1f ms: %.2fx\n", partsHeld,
              wholeHeld, partsHeld / wholeHeld);
  return 0;
}
