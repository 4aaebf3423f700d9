// The control routes through which tests steer the stand-in.
import assert from "node:assert/strict";
import {after, before, beforeEach, test} from "node:test";
import {WebSocket} from "/usr/share/nodejs/ws/wrapper.mjs";
import {control, request, signIn, startService} from "./testing.mjs";
import {notificationChannel} from "./workspace.mjs";

let service;
let cookie;

before(async () => {
  service = await startService();
});
beforeEach(async () => {
  await control(service.origin, "reset", {});
  cookie = await signIn(service.origin);
});
after(() => service.close());

const get = (path) => request(service.origin, "GET", path, {cookie});

// Opens a WebSocket to the real-time endpoint and connects; gives the socket and what it got.
async function connected(channel) {
  const ws = new WebSocket(service.realtimeSettings().websocketUrl, {headers: {Cookie: cookie}});
  const received = [];
  ws.on("message", (data) => received.push(JSON.parse(data.toString())));
  await new Promise((resolve, reject) => {
    ws.on("open", resolve);
    ws.on("error", reject);
  });
  ws.send(JSON.stringify({id: 1, connect: {}}) + "\n" +
          JSON.stringify({id: 2, subscribe: {channel}}));
  await until(() => received.some((r) => r.id === 2));
  return {ws, received};
}

async function until(condition) {
  const deadline = Date.now() + 5000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error("not within 5 s: " + condition);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

test("a fault makes a route answer its status, for a number of requests or until cleared",
     async () => {
  await control(service.origin, "faults", {path: "/api/settings", status: 401});
  await control(service.origin, "faults", {path: "/api/auth/me", status: 500, times: 2});
  const statuses = async () => [(await get("/api/settings")).status,
                                (await get("/api/auth/me")).status];
  assert.deepEqual(await statuses(), [401, 500]);
  assert.deepEqual(await statuses(), [401, 500]);
  assert.deepEqual(await statuses(), [401, 200]);
  await control(service.origin, "faults", {path: "/api/settings"});
  assert.deepEqual(await statuses(), [200, 200]);
  // Pages and the real-time endpoint take faults too.
  await control(service.origin, "faults", {path: "/test-company/chat", status: 503});
  assert.equal((await get("/test-company/chat")).status, 503);
  await control(service.origin, "faults", {path: "/realtime", status: 500, times: 1});
  const refused = new WebSocket(service.realtimeSettings().websocketUrl);
  const status = await new Promise((resolve) => {
    refused.on("unexpected-response", (req, res) => resolve(res.statusCode));
  });
  assert.equal(status, 500);
  const {ws} = await connected(notificationChannel("u1"));
  ws.close();
});

test("a delayed route answers after its delay, and one whose client left answers nobody",
     async () => {
  await control(service.origin, "faults", {path: "/api/chat/bootstrap", delayMs: 300});
  const started = Date.now();
  const answer = await get("/api/chat/bootstrap");
  assert.equal(answer.status, 200);
  assert.ok(Date.now() - started >= 300, `answered after ${Date.now() - started} ms`);

  await control(service.origin, "faults", {path: "/api/chat/bootstrap", delayMs: 100_000,
                                           status: 500});
  const aborted = new AbortController();
  const hanging = fetch(service.origin + "/api/chat/bootstrap", {signal: aborted.signal});
  await until(() => service.delays.size === 1);
  aborted.abort();
  await assert.rejects(hanging, {name: "AbortError"});
  await until(() => service.delays.size === 0);
});

test("added notifications and messages are published to their channel and change the counts",
     async () => {
  const channel = notificationChannel("u1");
  const {ws, received} = await connected(channel);
  const before = (await get("/api/notifications/unread-count")).body.unreadCount;
  const added = await control(service.origin, "notifications",
                              {title: "Review", body: "<b>due</b>", linkUrl: "/t/1"});
  assert.equal(added.delivered, 1);
  await until(() => received.some((r) => r.push));
  assert.deepEqual(received.find((r) => r.push).push,
                   {channel, pub: {data: {notification: added.notification}}});
  assert.equal((await get("/api/notifications/unread-count")).body.unreadCount, before + 1);
  assert.deepEqual((await get("/api/notifications?limit=1")).body.items, [added.notification]);
  const quiet = await control(service.origin, "notifications", {title: "Quiet", publish: false,
                                                                read: true});
  assert.equal(quiet.delivered, 0);
  assert.equal(quiet.notification.readAt, quiet.notification.createdAt);
  assert.equal((await get("/api/notifications/unread-count")).body.unreadCount, before + 1);

  const count = await control(service.origin, "count", {unreadCount: 42});
  assert.equal(count.unreadCount, 42);
  assert.equal((await get("/api/notifications/unread-count")).body.unreadCount, 42);
  await control(service.origin, "count", {unreadCount: null});
  assert.equal((await get("/api/notifications/unread-count")).body.unreadCount, before + 1);

  const message = await control(service.origin, "messages",
                                {conversation: "board:b3", senderId: "u3", body: "hi"});
  assert.equal(message.delivered, 0, "nobody subscribes to the board");
  const board = (await get("/api/chat/bootstrap")).body.boardChannels[0];
  assert.equal(board.unread, true);
  const [newest] = (await get("/api/chat/boards/b3/messages?limit=1")).body.messages;
  assert.deepEqual(newest, message.message);
  assert.equal(newest.senderId, "u3");
  ws.close();
});

test("a drop closes every real-time connection with its code", async () => {
  const {ws} = await connected(notificationChannel("u1"));
  const closed = new Promise((resolve) => ws.on("close", (code, reason) => resolve(
      [code, reason.toString()])));
  assert.deepEqual(await control(service.origin, "drop", {code: 3600, reason: "go away"}),
                   {dropped: 1});
  assert.deepEqual(await closed, [3600, "go away"]);
  assert.deepEqual((await request(service.origin, "GET", "/control/realtime")).body,
                   {connections: 0, subscriptions: {}});
});

test("the real-time settings can be replaced, and a reset brings everything back", async () => {
  const replaced = await control(service.origin, "realtime",
                                 {websocketUrl: "ws://user:secret@127.0.0.1:1/realtime"});
  assert.equal(replaced.enabled, true);
  assert.deepEqual((await get("/api/settings")).body.realtime, replaced);
  await control(service.origin, "realtime", {enabled: false});
  assert.equal((await get("/api/settings")).body.realtime.enabled, false);
  assert.equal((await get("/api/settings")).body.realtime.websocketUrl,
               service.origin.replace("http:", "ws:") + "/realtime",
               "each change replaces the last one whole");
  await control(service.origin, "faults", {path: "/api/auth/me", status: 500});
  assert.deepEqual(await control(service.origin, "reset", {conversations: 7}),
                   {conversations: 7, notifications: 0});
  assert.equal((await get("/api/auth/me")).status, 200);
  assert.equal((await get("/api/settings")).body.realtime.enabled, true);
  assert.deepEqual(await control(service.origin, "reset", {}), {conversations: 5, notifications: 3});
});

test("a control request it cannot take changes nothing and says why", async () => {
  const before = JSON.stringify([service.workspace.notifications, service.workspace.unreadOverride,
                                 [...service.faults], service.realtimeOverride,
                                 service.signIn.options]);
  for (const [path, body, status] of [
    ["notifications", {body: "no title"}, 400],
    ["notifications", {title: "x", read: "yes"}, 400],
    ["messages", {conversation: "board:nope"}, 400],
    ["messages", {conversation: "board:b3", senderId: 3}, 400],
    ["publish", {channel: "c", data: "text"}, 400],
    ["count", {unreadCount: -1}, 400],
    ["count", {}, 400],
    ["drop", {code: 1000}, 400],
    ["drop", {reason: "x".repeat(124)}, 400],
    ["faults", {path: "/api/settings", status: 200}, 400],
    ["faults", {path: "/control/seen", status: 500}, 400],
    ["faults", {path: "api/settings", status: 500}, 400],
    ["faults", {path: "/api/settings", delayMs: 200_000}, 400],
    ["faults", {path: "/api/settings", status: 500, times: 0}, 400],
    ["realtime", {enabled: "no"}, 400],
    ["reset", {conversations: 20_000}, 400],
    ["sign-in", {everyone: true}, 400],
    ["sign-in", {auto: "yes"}, 400],
    ["faults", "{not json", 400],
    ["faults", "[1, 2]", 400],
    ["elsewhere", {}, 404],
  ]) {
    const answer = await request(service.origin, "POST", "/control/" + path, {body});
    assert.equal(answer.status, status, `${path} ${JSON.stringify(body)}`);
    assert.equal(typeof answer.body.error, "string", path);
  }
  assert.equal((await request(service.origin, "GET", "/control/drop")).status, 405);
  assert.equal(JSON.stringify([service.workspace.notifications, service.workspace.unreadOverride,
                               [...service.faults], service.realtimeOverride,
                               service.signIn.options]), before);
});
