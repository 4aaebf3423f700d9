// Streams from a page at the asset host under Wine, through the whole road: the real headless
// browser behind the stand-in runtime, the window's request bridge, the platform's asset server
// and its stream wire, to a handler registered with the application that echoes what it gets.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/pkg/application/streams/stream_conn.hpp"
#include "framework/pkg/application/testing/asset_page_windows_testing.hpp"

namespace fenro::application {
namespace {

using testing::seenList;

// The page speaks the wire with plain fetch calls: it opens connection 1 to "echo", sends each
// message (in parts of 512 KiB beyond that size), polls until every echo has come and compares
// them byte for byte with what it sent. `run(name, promise)` posts {name: answer}.
constexpr std::string_view kStreamsPage = R"(<!doctype html><title>streams</title><script>
const post = (o) => chrome.webview.postMessage(JSON.stringify(o));
const session = 'page-' + Math.random().toString(36).slice(2);
const generation = String(Math.max(1, Math.floor(performance.timeOrigin * 1000)));
const part = 512 * 1024;
const headersOf = (extra) => Object.assign(
    {'x-fenro-stream-session': session, 'x-fenro-stream-generation': generation,
     'x-fenro-page-token': window._fenro.pageToken}, extra);
const send = async (conn, kind, body, extra = {}) => {
  const r = await fetch('/fenro/stream/send', {method: 'POST', body, headers: headersOf(Object.assign(
      {'x-fenro-stream-conn': String(conn), 'x-fenro-stream-kind': String(kind),
       'Content-Type': 'application/octet-stream'}, extra))});
  if (r.status !== 204) throw new Error('send ' + r.status + ' ' + await r.text());
};
const sendMessage = async (conn, bytes) => {
  if (bytes.length <= part) return send(conn, 0, bytes);
  const total = Math.ceil(bytes.length / part);
  for (let i = 0; i < total; ++i) {
    await send(conn, 0, bytes.slice(i * part, (i + 1) * part), {'x-fenro-stream-chunk': 'big',
        'x-fenro-stream-chunk-index': String(i), 'x-fenro-stream-chunk-total': String(total)});
  }
};
// One poll's frames, read as the wire lays them out; none for 204.
const poll = async () => {
  const r = await fetch('/fenro/stream/poll', {headers: headersOf({}), cache: 'no-store'});
  if (r.status === 204) return [];
  if (r.status !== 200) throw new Error('poll ' + r.status + ' ' + await r.text());
  const body = new Uint8Array(await r.arrayBuffer());
  const view = new DataView(body.buffer);
  if (body.length < 9 || String.fromCharCode(...body.slice(0, 3)) !== 'FS1' || body[3] !== 0) {
    throw new Error('not a stream answer');
  }
  const frames = [];
  let at = 9;
  for (let i = 0, n = view.getUint32(5); i < n; ++i) {
    const length = view.getUint32(at + 5);
    frames.push({conn: view.getUint32(at), kind: body[at + 4],
                 data: body.slice(at + 9, at + 9 + length)});
    at += 9 + length;
  }
  if (at !== body.length) throw new Error('frames do not fill the answer');
  return frames;
};
const pattern = (size, seed) => {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; ++i) bytes[i] = (i * 31 + seed * 7 + (i >> 13)) & 255;
  return bytes;
};
window.echo = async (sizes) => {
  await send(1, 1, undefined, {'x-fenro-stream-name': 'echo'});
  const sent = sizes.map((size, i) => pattern(size, i + 1));
  for (const bytes of sent) await sendMessage(1, bytes);
  const kinds = [];
  const echoed = [];
  while (echoed.length < sent.length) {
    for (const frame of await poll()) {
      kinds.push(frame.kind);
      if (frame.kind === 0) echoed.push(frame.data);
    }
  }
  const same = echoed.map((bytes, i) =>
      bytes.length === sent[i].length && bytes.every((b, j) => b === sent[i][j]));
  return {kinds, lengths: echoed.map((bytes) => bytes.length), same};
};
window.run = (name, promise) => promise.then((answer) => post({[name]: answer}),
                                             (e) => post({[name]: {failed: String(e)}}));
post({ready: true});
</script>)";

// The page is handed to the base at construction, so a window that a test opens at "/" finds this
// script.
class PageStreams : public assetPageWindows {
 protected:
  PageStreams() : assetPageWindows(kStreamsPage) {}
};

TEST_F(PageStreams, MessagesOfOneByte64KiBAnd4MiBComeBackFromAnEchoHandlerIntactAndInOrder) {
  // The handler runs apart from the test and captures its own reference, so the list lives as long
  // as the handler does.
  auto windows = std::make_shared<seenList<std::string>>();
  app->HandleStream("echo", [windows](const std::shared_ptr<StreamConn>& conn) {
    auto window = conn->Window();
    // Written once per connection, before any message is read. A connection without a window adds
    // "none", so the last check fails with a readable value and not on a null pointer.
    windows->add(window ? window->Name() : "none");
    // Each message is sent back before the next is received, which keeps the echoes in the order
    // of the sends. The loop ends when Receive or Send fails.
    while (Result<std::string> message = conn->Receive()) {
      if (!conn->Send(std::move(*message))) return;
    }
  });
  WebviewWindowOptions options = testing::named("streams");
  options.URL = "/";
  options.Hidden = true;
  auto window = keep(options);
  // The page posts this as the last statement of its script, so once it has come, window.echo and
  // window.run are defined and can be called.
  ASSERT_TRUE(messages_->waitSize(1)) << "the page at the asset host never reported";
  ASSERT_EQ(messages_->get()[0], R"({"ready":true})");
  // The page's script posts only its own ready message, so the test delivers the runtime's one to
  // the window by hand before it runs any script there.
  window->HandleMessage("fenro:runtime:ready");

  // The first two sizes go as one request each. 4194304 bytes exceed the 524288 of a part and go
  // as 8, all under one chunk set id.
  window->ExecJS("run('echo', echo([1, 65536, 4194304]))");
  // The count includes the ready message, so the answer is the second entry. The long limit covers
  // the whole exchange, including the polls for the 4 MiB echo.
  ASSERT_TRUE(messages_->waitSize(2, std::chrono::seconds(90))) << "the page never answered";
  const nlohmann::json reported = nlohmann::json::parse(messages_->get()[1]);
  ASSERT_TRUE(reported.contains("echo")) << reported.dump();
  const nlohmann::json& answer = reported["echo"];
  // A script error is posted under the same name as a result, as an object with "failed". This
  // check comes before the values are read, so its text is shown and not a mismatch.
  ASSERT_FALSE(answer.contains("failed")) << answer.dump();
  // Three data frames for three messages: the one sent in 8 parts must come back as a single
  // frame.
  EXPECT_EQ(answer["kinds"], nlohmann::json::array({1, 0, 0, 0})) << "the open frame, then data";
  EXPECT_EQ(answer["lengths"], nlohmann::json::array({1, 65536, 4194304}));
  // Echoes are compared by position with patterns of different seeds and lengths, so swapped
  // messages fail as surely as damaged ones.
  EXPECT_EQ(answer["same"], nlohmann::json::array({true, true, true}));
  // Exactly one entry also shows that the page's open started the handler once.
  EXPECT_EQ(windows->get(), std::vector<std::string>{"streams"})
      << "the handler sees the page's own window";
}

}  // namespace
}  // namespace fenro::application
