// Under Wine: a page's FenroSocket to a native echo handler, timed by the page itself, in the
// headless browser behind the stand-in runtime (HARNESS_WEBVIEW2_BROWSER, its DevTools address),
// beside the same bytes moved by bare fetch POSTs to an echo of the asset server through the same
// road: the round trip of a small message, and the throughput of 1 MiB messages. Each figure also
// comes as the time the program held the requests (the framework's own share; the rest is the
// browser and the stand-in's road).
//
//   streams_windows_bench [ROUND_TRIPS [MESSAGES]]
//     small round trips of each kind (default 100), 1 MiB messages each way (default 8)
//
// Both kinds alternate in blocks, after a first block of each that warms the road; the large
// messages follow, alternating.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bench/page_bench_windows.hpp"
#include "bench/program_share.hpp"
#include "framework/internal/assetserver/asset_file_server.hpp"
#include "framework/internal/assetserver/dir_tree.hpp"
#include "framework/pkg/application/streams/stream_conn.hpp"
#include "harness/webview2/testing.hpp"

namespace {

using namespace fenro;
namespace standin = ::harness::webview2;
namespace httpmodel = internal::httpmodel;
using namespace std::chrono_literals;

// The page measures and reports {socket, posts: ms per small round trip; socketBulk, postsBulk: ms
// per MESSAGES messages of 1 MiB there and back; trips: small round trips of each kind timed} or
// {failed}. Every echo is checked by its length and its first and last bytes, on both roads
// alike.
constexpr std::string_view kBenchPage = R"(<!doctype html><title>bench</title>
<script type="module">
import {FenroSocket} from '/fenro/runtime.js';
const post = (o) => chrome.webview.postMessage(JSON.stringify(o));
const kMiB = 1048576;
const message = (size, seed) => {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; ++i) bytes[i] = (i + seed) & 255;
  return bytes;
};
const check = (got, sent) => {
  const bytes = new Uint8Array(got);
  if (bytes.length !== sent.length || bytes[0] !== sent[0] ||
      bytes[bytes.length - 1] !== sent[sent.length - 1]) {
    throw new Error('an echo of ' + bytes.length + ' bytes for ' + sent.length);
  }
};
let socket;
let waiting = [];
const opened = () => new Promise((resolve, reject) => {
  socket = new FenroSocket('echo');
  socket.onopen = resolve;
  socket.onclose = (e) => reject(new Error('the socket closed: ' + e.code + ' ' + e.reason));
  socket.onmessage = (e) => waiting.shift()(e.data);
});
const echoed = () => new Promise((resolve) => waiting.push(resolve));
// Messages sent at once, their echoes awaited in order.
const overSocket = async (messages) => {
  const answers = messages.map(() => echoed());
  for (const bytes of messages) socket.send(bytes);
  for (let i = 0; i < messages.length; ++i) check(await answers[i], messages[i]);
};
// One POST a message, as a page sends each, and the echo read whole.
const overPosts = async (messages) => {
  for (const bytes of messages) {
    const r = await fetch('/echo', {method: 'POST', body: bytes});
    if (r.status !== 200) throw new Error('/echo answered ' + r.status);
    check(await r.arrayBuffer(), bytes);
  }
};
const phase = async (name) => {
  const r = await fetch('/bench/phase?' + name, {cache: 'no-store'});
  if (r.status !== 204) throw new Error('the phase ' + name + ' answered ' + r.status);
};
const timed = async (one) => {
  const start = performance.now();
  await one();
  return performance.now() - start;
};
window.measure = async (roundTrips, bulk) => {
  await opened();
  const small = [message(16, 1)];
  const large = Array.from({length: bulk}, (_, i) => message(kMiB, i));
  const block = Math.max(1, Math.floor(roundTrips / 4));
  const blockOf = (road) => async () => {
    for (let i = 0; i < block; ++i) await road(small);
  };
  await phase('warm');
  await timed(blockOf(overSocket));
  await timed(blockOf(overPosts));
  let socketTime = 0, postsTime = 0;
  for (let done = 0; done < roundTrips; done += block) {
    await phase('socket');
    socketTime += await timed(blockOf(overSocket));
    await phase('posts');
    postsTime += await timed(blockOf(overPosts));
  }
  const trips = Math.ceil(roundTrips / block) * block;
  await phase('socketBulk');
  const socketBulk = await timed(() => overSocket(large));
  await phase('postsBulk');
  const postsBulk = await timed(() => overPosts(large));
  await phase('closing');
  socket.close();
  return {socket: socketTime / trips, posts: postsTime / trips, socketBulk, postsBulk, trips};
};
window.run = (roundTrips, bulk) => measure(roundTrips, bulk).then(post, (e) => post({failed: String(e)}));
post({ready: true});
</script>)";

// The path of a request's address, which may come whole ("http://host/path?query").
std::string_view pathOf(std::string_view url) {
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    const std::size_t path = url.find('/', scheme + 3);
    url = path == std::string_view::npos ? std::string_view("/") : url.substr(path);
  }
  return url.substr(0, url.find('?'));
}

}  // namespace

int main(int argc, char** argv) {
  const int roundTrips = argc > 1 ? std::max(4, std::atoi(argv[1])) : 100;
  const int bulk = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 64) : 8;

  standin::scratchFolder pages;
  std::ofstream(pages.path() / "index.html", std::ios::binary) << kBenchPage;
  Result<std::shared_ptr<internal::assetserver::FileTree>> tree =
      internal::assetserver::NewDirTree(pages.path());
  if (!tree) return timedpage::fail("streams_windows_bench", "the page folder cannot be served");
  // The bare road: POST /echo answers with the body it was sent; the rest is the page's folder.
  httpmodel::Handler files = internal::assetserver::newAssetFileServerFS(std::move(*tree));
  timedpage::programShare share("/fenro/stream/poll");
  application::Options options;
  options.Assets.Middleware = share.middleware();
  options.Assets.Handler = [files](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
    if (r.Method == "POST" && pathOf(r.URL) == "/echo") {
      w.Headers().Set("Content-Type", "application/octet-stream");
      w.WriteHeader(200);
      w.Write(r.Body.Read(64u << 20).value_or(""));
      return;
    }
    files(w, r);
  };
  // The runtime the page imports says itself that it is ready.
  const std::optional<nlohmann::json> got = timedpage::measure(
      {.program = "streams_windows_bench",
       .windowClass = "FenroStreamsBench",
       .key = "socket",
       .within = 120s,
       .prepare =
           [](application::App& app) {
             app.HandleStream("echo", [](const std::shared_ptr<application::StreamConn>& conn) {
               while (Result<std::string> message = conn->Receive()) {
                 if (!conn->Send(std::move(*message))) return;
               }
             });
           }},
      std::move(options), "run(" + std::to_string(roundTrips) + ", " + std::to_string(bulk) + ")");
  if (!got) return 1;
  const double socket = (*got)["socket"], posts = (*got)["posts"];
  const double socketBulk = (*got)["socketBulk"], postsBulk = (*got)["postsBulk"];
  const double trips = (*got)["trips"];
  const double socketHeld = share.heldMs("socket") / trips;
  const double postsHeld = share.heldMs("posts") / trips;
  const double socketBulkHeld = share.heldMs("socketBulk");
  const double postsBulkHeld = share.heldMs("postsBulk");
  std::printf(
      "16-byte echo round trip over a FenroSocket %.2f ms, as bare POSTs %.2f ms: %.2fx (goal: "
      "at most 2x; %d each)\n",
      socket, posts, socket / posts, roundTrips);
  std::printf(
      "  in the program (the framework's share; the rest is the browser and the stand-in's "
      "road): FenroSocket %.3f ms, bare POSTs %.3f ms: %.2fx\n",
      socketHeld, postsHeld, socketHeld / postsHeld);
  std::printf(
      "%d messages of 1 MiB echoed over a FenroSocket %.0f ms (%.1f MiB/s), as bare POSTs %.0f "
      "ms (%.1f MiB/s): %.2fx the time (goal: at most 1.5x)\n",
      bulk, socketBulk, 2 * bulk / (socketBulk / 1000), postsBulk, 2 * bulk / (postsBulk / 1000),
      socketBulk / postsBulk);
  std::printf("  in the program: FenroSocket %.1f ms, bare POSTs %.1f ms: %.2fx\n", socketBulkHeld,
              postsBulkHeld, socketBulkHeld / postsBulkHeld);
  return 0;
}
