// The stand-in's web interface and pages, as the client's page scripts read them.
import assert from "node:assert/strict";
import {after, before, beforeEach, test} from "node:test";
import {control, request, signIn, startService} from "./testing.mjs";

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

const get = (path, sent = cookie) => request(service.origin, "GET", path, {cookie: sent});

// The messages address of a bootstrap entry, as the bridge script makes it.
function messagesAddress(list, entry) {
  const kinds = {users: "direct", projectChannels: "projects", boardChannels: "boards",
                 groupChannels: "groups", roomChannels: "groups"};
  if (list === "users" && entry.conversationId !== undefined) {
    return `/api/chat/direct-conversations/${encodeURIComponent(entry.conversationId)}/messages`;
  }
  return `/api/chat/${kinds[list]}/${encodeURIComponent(entry.id)}/messages`;
}

test("a sign-in sets the session cookie the client keeps, and the session signs the user in",
     async () => {
  for (const [method, path, status] of [["POST", "/api/auth/login", 200], ["GET", "/login", 302]]) {
    const answer = await request(service.origin, method, path);
    assert.equal(answer.status, status, path);
    const cookies = answer.headers.getSetCookie();
    assert.equal(cookies.length, 1, path);
    const [pair, ...attributes] = cookies[0].split(";").map((part) => part.trim());
    assert.match(pair, /^Neos_Flow_Session=[0-9a-f]{32}$/, path);
    const names = attributes.map((a) => a.split("=")[0].toLowerCase());
    // HttpOnly, a session cookie (no expiry) and on the service's host alone (no domain).
    assert.ok(names.includes("httponly"), path);
    assert.ok(attributes.includes("Path=/"), path);
    for (const absent of ["expires", "max-age", "domain"]) assert.ok(!names.includes(absent), path);
    const me = await get("/api/auth/me", pair);
    assert.equal(me.status, 200, path);
    assert.deepEqual(me.body.user.currentCompany,
                     {id: "c1", name: "Test Company", slug: "test-company", chatEnabled: true});
    assert.equal(me.body.user.id, "u1");
  }
  assert.equal((await get("/login")).headers.get("location"), "/");

  const out = await request(service.origin, "POST", "/api/auth/logout", {cookie});
  assert.equal(out.status, 204);
  assert.match(out.headers.getSetCookie()[0], /^Neos_Flow_Session=;.*Max-Age=0/);
  assert.equal((await get("/api/auth/me")).status, 401);
  assert.equal((await request(service.origin, "POST", "/api/auth/logout", {cookie})).status, 401);
});

test("each route answers its method with a session, 401 without, 405 and 404 otherwise",
     async () => {
  const cases = [
    ["GET", "/api/auth/me", 200], ["GET", "/api/settings", 200],
    ["GET", "/api/chat/bootstrap", 200], ["GET", "/api/notifications?limit=100", 200],
    ["GET", "/api/notifications/unread-count", 200],
    ["GET", "/api/chat/projects/p2/messages?limit=100", 200],
    ["POST", "/api/chat/projects/p2/read", 204], ["PATCH", "/api/users/u1", 200],
    ["POST", "/api/auth/logout", 204],
  ];
  for (const [method, path, status] of cases) {
    const own = await signIn(service.origin);
    assert.equal((await request(service.origin, method, path, {cookie: own})).status, status,
                 `${method} ${path}`);
    assert.equal((await request(service.origin, method, path)).status, 401, `${method} ${path}`);
  }
  for (const [method, path, status] of [
    ["POST", "/api/settings", 405], ["GET", "/api/auth/logout", 405],
    ["GET", "/api/chat/projects/p2/read", 405], ["POST", "/api/chat/projects/p2/messages", 405],
    ["GET", "/api/users/u1", 405], ["GET", "/api/elsewhere", 404],
    ["GET", "/api/chat/projects/nobody/messages", 404],
    ["GET", "/api/chat/lobbies/p2/messages", 404],
  ]) {
    assert.equal((await request(service.origin, method, path, {cookie})).status, status,
                 `${method} ${path}`);
  }
});

test("the settings name the real-time endpoint on the service's own host", async () => {
  const {realtime} = (await get("/api/settings")).body;
  assert.equal(realtime.enabled, true);
  assert.equal(realtime.websocketUrl, service.origin.replace("http:", "ws:") + "/realtime");
});

test("every conversation of the bootstrap has the messages address the bridge makes of it",
     async () => {
  await control(service.origin, "reset", {conversations: 10, notifications: 0});
  const bootstrap = (await get("/api/chat/bootstrap")).body;
  assert.match(bootstrap.directInboxChannel, /^private:/);
  const lists = ["users", "projectChannels", "boardChannels", "groupChannels", "roomChannels"];
  const channels = new Set();
  for (const list of lists) {
    assert.equal(bootstrap[list].length, 2, list);
    for (const entry of bootstrap[list]) {
      assert.equal(typeof entry.unread, "boolean");
      assert.ok(entry.title ?? entry.displayName, list);
      assert.equal(list === "users", entry.conversationId !== undefined, list);
      channels.add(entry.channel);
      const page = await get(messagesAddress(list, entry) + "?limit=100");
      assert.equal(page.status, 200, messagesAddress(list, entry));
      assert.equal(page.body.messages.length, 3);
    }
  }
  assert.equal(channels.size, 10, "each conversation has a channel of its own");
  // A direct conversation is also reached by its user's id.
  const [direct] = bootstrap.users;
  assert.equal((await get(`/api/chat/direct/${direct.id}/messages`)).status, 200);
});

test("message pages go from the newest back, 100 at a time, by the cursor they give", async () => {
  const [key, conversation] = [...service.workspace.conversations.entries()][1];
  for (let i = 0; i < 247; i++) {
    await control(service.origin, "messages", {conversation: key, body: `m${i}`, publish: false});
  }
  const address = messagesAddress("projectChannels", conversation) + "?limit=100";
  const walked = [];
  const sizes = [];
  let cursor = null;
  for (;;) {
    const page = (await get(address + (cursor ? "&before=" + encodeURIComponent(cursor) : ""))).body;
    sizes.push(page.messages.length);
    walked.push(...page.messages);
    if (!page.hasMore) break;
    assert.equal(page.nextBefore, page.messages.at(-1).id);
    cursor = page.nextBefore;
  }
  assert.deepEqual(sizes, [100, 100, 50]);
  assert.deepEqual(walked.map((m) => m.id), conversation.messages.map((m) => m.id).reverse());
  assert.equal(walked[0].body, "m246");
  assert.deepEqual(walked[0].sender, {id: "u2", displayName: "Bo Marsh"});
  for (const [query, status] of [["?limit=0", 400], ["?limit=101", 400], ["?limit=ten", 400],
                                 ["?limit=5&before=m999999", 400], ["?limit=5", 200]]) {
    const path = messagesAddress("projectChannels", conversation) + query;
    assert.equal((await get(path)).status, status, query);
  }
});

test("notification pages go by offset to the end, and the unread count counts the unread",
     async () => {
  await control(service.origin, "reset", {conversations: 500, notifications: 2000});
  const started = Date.now();
  const bootstrap = (await get("/api/chat/bootstrap")).body;
  const seen = new Set();
  let offset = 0;
  let pages = 0;
  for (;;) {
    const page = (await get("/api/notifications?limit=100" + (offset ? "&offset=" + offset : "")))
        .body;
    pages++;
    for (const item of page.items) seen.add(item.id);
    if (!page.hasMore) break;
    assert.equal(page.nextOffset, offset + page.items.length);
    offset = page.nextOffset;
  }
  const elapsed = Date.now() - started;
  assert.equal(pages, 20);
  assert.equal(seen.size, 2000);
  assert.equal(Object.values(bootstrap).filter(Array.isArray).flat().length, 500);
  // The benchmark's load: a slow stand-in would be what it measures.
  assert.ok(elapsed < 3000, `the bootstrap and 20 pages took ${elapsed} ms`);

  const items = service.workspace.notifications;
  const unread = items.filter((n) => n.readAt === null).length;
  assert.equal((await get("/api/notifications/unread-count")).body.unreadCount, unread);
  const [newest, older] = (await get("/api/notifications?limit=2")).body.items;
  assert.ok(newest.createdAt > older.createdAt, "the newest comes first");
  for (const query of ["?limit=0", "?limit=101", "?offset=-1", "?offset=x"]) {
    assert.equal((await get("/api/notifications" + query)).status, 400, query);
  }
  const past = (await get("/api/notifications?limit=100&offset=5000")).body;
  assert.deepEqual([past.items, past.hasMore], [[], false]);
});

test("marking a conversation read clears its unread flag, by either route of a direct one",
     async () => {
  const unread = async () => {
    const bootstrap = (await get("/api/chat/bootstrap")).body;
    return Object.values(bootstrap).filter(Array.isArray).flat().filter((e) => e.unread)
        .map((e) => e.id);
  };
  const [direct] = service.workspace.conversations.values();
  direct.unread = true;
  assert.deepEqual(await unread(), [direct.id, "p2"]);
  for (const path of [`/api/chat/direct-conversations/${direct.conversationId}/read`,
                      "/api/chat/projects/p2/read/"]) {
    assert.equal((await request(service.origin, "POST", path, {cookie})).status, 204, path);
  }
  assert.deepEqual(await unread(), []);
  direct.unread = true;
  await request(service.origin, "POST", `/api/chat/direct/${direct.id}/read`, {cookie});
  assert.deepEqual(await unread(), []);
});

test("a user changes only their own preferences, and only to values of the right kind",
     async () => {
  const update = (method, path, body) => request(service.origin, method, path, {cookie, body});
  const changed = await update("PATCH", "/api/users/u1", {themePreference: "dark"});
  assert.equal(changed.status, 200);
  assert.equal(changed.body.user.themePreference, "dark");
  assert.equal((await update("PUT", "/api/users/u1/", {languagePreference: "de-AT"})).status, 200);
  for (const [method, path, body, status] of [
    ["PATCH", "/api/users/u2", {themePreference: "light"}, 403],
    ["PATCH", "/api/users/u1", {themePreference: "sepia"}, 400],
    ["PATCH", "/api/users/u1", {languagePreference: 7, themePreference: "light"}, 400],
    ["PATCH", "/api/users/u1", "{not json", 400],
    ["PATCH", "/api/users/u1", "[1]", 400],
  ]) {
    assert.equal((await update(method, path, body)).status, status, JSON.stringify(body));
  }
  const {user} = (await get("/api/auth/me")).body;
  assert.deepEqual([user.themePreference, user.languagePreference], ["dark", "de-AT"]);
});

test("the pages: the application, the chat at the company's path, their scripts, the ringtone",
     async () => {
  for (const [path, status, type, holds] of [
    ["/", 200, "text/html", '<div id="app"></div>'],
    ["/test-company", 200, "text/html", '<aside class="chat-dock"'],
    ["/test-company/tasks/3", 200, "text/html", '<script src="/app.js">'],
    ["/test-company/chat", 200, "text/html", '<div class="chat-dock chat-app-mode">'],
    ["/test-company/chat/", 200, "text/html", '<script src="/chat.js">'],
    ["/app.js", 200, "text/javascript", "__vue_app__"],
    ["/chat.js", 200, "text/javascript", "chat-conversation-window chat-app-active"],
    ["/page.js", 404, "text/plain", "not found"],
    ["/test-companyX", 404, "text/plain", "not found"],
    ["/elsewhere", 404, "text/plain", "not found"],
  ]) {
    const answer = await get(path, "");
    assert.equal(answer.status, status, path);
    assert.ok(answer.headers.get("content-type").startsWith(type), path);
    assert.ok(answer.body.includes(holds), path);
  }
  assert.equal((await request(service.origin, "POST", "/", {cookie})).status, 405);
  const ring = await fetch(service.origin +
                           "/_Resources/Static/Packages/Koravel.Chat.Api/Audios/koravel-ring.mp3");
  assert.equal(ring.headers.get("content-type"), "audio/mpeg");
  const bytes = new Uint8Array(await ring.arrayBuffer());
  // MPEG-1 Layer III frames, one after another.
  assert.deepEqual([...bytes.subarray(0, 2)], [0xff, 0xfb]);
  assert.deepEqual([...bytes.subarray(417, 419)], [0xff, 0xfb]);
});
