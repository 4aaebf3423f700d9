// The page script against the running test service (the ctest fixture's), in a window of its own
// whose channels record what the page posts.
import assert from "node:assert/strict";
import {readFileSync} from "node:fs";
import test from "node:test";
import vm from "node:vm";

const service = readFileSync(process.env.KORAVEL_TEST_SERVICE_ADDRESS_FILE, "utf8").trim();
const script = readFileSync(new URL("./page.js", import.meta.url), "utf8");
const nonce = "n-0123456789";

// A window on `origin` whose configuration is set before the script runs, as after an injection.
// `channels` names the post functions it has; every packet posted lands in `posted` with its
// channel's name.
function pageWindow({origin = service, channels = ["fenro"], cookie = "", configured = true,
                     fetchFrom = service} = {}) {
  const posted = [];
  const record = (name) => (text) => posted.push({channel: name, packet: JSON.parse(text)});
  const window = {
    location: {origin},
    document: {getElementById: () => null},
    setTimeout,
    fetch: (path, options) => fetch(fetchFrom + path, {...options, headers: {Cookie: cookie}}),
  };
  window.top = window;
  if (channels.includes("fenro")) window._fenro = {invoke: record("fenro")};
  if (channels.includes("webview")) window.chrome = {webview: {postMessage: record("webview")}};
  if (channels.includes("webkit")) {
    window.webkit = {messageHandlers: {external: {postMessage: record("webkit")}}};
  }
  if (configured) window.__koravelConfig = {origin, nonce, role: "main"};
  window.window = window;
  const context = vm.createContext(window);
  return {
    posted,
    window,
    run: () => vm.runInContext(script, context),
    started: () => window.__koravelTestServiceStarted,
  };
}

async function setState(changes) {
  const answer = await fetch(service + "/control/state", {method: "POST", body: JSON.stringify(changes)});
  assert.equal(answer.status, 200);
}

test("a signed-in page reports its session, the unread counts and the notice with the nonce",
     async () => {
  const login = await fetch(service + "/login", {redirect: "manual"});
  const cookie = login.headers.get("set-cookie").split(";")[0];
  const session = cookie.split("=")[1];
  const notice = {id: "n7", kind: "notification", title: "Task", body: "due", path: "/t/7",
                  conversation: ""};
  await setState({chats: ["a", "b"], notificationCount: 4, notice});
  try {
    const page = pageWindow({cookie});
    page.run();
    await page.started();
    assert.deepEqual(page.posted.map((p) => p.packet), [
      {version: 1, nonce, type: "ready"},
      {version: 1, nonce, type: "session", session, companyName: "Test Company",
       companyPath: "/test-company", chatPath: "/test-company/chat"},
      {version: 1, nonce, type: "snapshot", session, chats: ["a", "b"], notificationCount: 4},
      {version: 1, nonce, type: "notice", session, notice},
    ]);
  } finally {
    await setState({chats: [], notificationCount: 0, notice: null});
  }
});

test("the page posts through the first channel that exists", async () => {
  for (const [channels, expected] of [[["fenro", "webview", "webkit"], "fenro"],
                                      [["webview", "webkit"], "webview"],
                                      [["webkit"], "webkit"]]) {
    const page = pageWindow({channels});
    page.run();
    await page.started();
    assert.ok(page.posted.length > 0, channels.join());
    assert.deepEqual(new Set(page.posted.map((p) => p.channel)), new Set([expected]),
                     channels.join());
  }
});

test("a page of another origin, a frame or one without a channel posts nothing", async () => {
  const otherOrigin = pageWindow();
  otherOrigin.window.__koravelConfig.origin = "https://koravel.example";
  const frame = pageWindow();
  frame.window.top = {};
  const noChannel = pageWindow({channels: []});
  for (const page of [otherOrigin, frame, noChannel]) {
    page.run();
    await page.started();
    assert.deepEqual(page.posted, []);
  }
});

test("the page waits for the configuration the client injects after the load", async () => {
  const page = pageWindow({configured: false});
  page.run();
  assert.equal(page.started(), undefined);
  page.window.__koravelConfig = {origin: service, nonce, role: "main"};
  const deadline = Date.now() + 5000;
  while (page.started() === undefined && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  await page.started();
  assert.equal(page.posted[0]?.packet.type, "ready");
});

test("a tick with the run's nonce reports again; one with another nonce does nothing", async () => {
  const page = pageWindow();
  page.run();
  await page.started();
  const first = page.posted.length;
  assert.equal(page.window.__koravelTick("an earlier run's nonce"), undefined);
  assert.equal(page.posted.length, first);
  await page.window.__koravelTick(nonce);
  assert.deepEqual(page.posted.slice(first).map((p) => p.packet.type),
                   page.posted.slice(0, first).map((p) => p.packet.type));
});

test("a service that does not answer becomes a status packet", async () => {
  const page = pageWindow({fetchFrom: service + "/elsewhere"});
  page.run();
  await page.started();
  assert.equal(page.posted.length, 1);
  assert.equal(page.posted[0].packet.type, "status");
  assert.match(page.posted[0].packet.status, /^Test service unreachable: .*HTTP 404/);
});

test("told to sign in, a signed-out page goes to the login and a signed-in one reports", async () => {
  await setState({signIn: true});
  try {
    const login = await fetch(service + "/login", {redirect: "manual"});
    for (const [cookie, goes] of [["", true], [login.headers.get("set-cookie").split(";")[0], false]]) {
      const page = pageWindow({cookie});
      const assigned = [];
      page.window.location.assign = (to) => assigned.push(to);
      page.run();
      await page.started();
      assert.deepEqual(assigned, goes ? ["/login"] : [], cookie);
      assert.equal(page.posted.length === 0, goes, cookie);
    }
  } finally {
    await setState({signIn: false});
  }
});
