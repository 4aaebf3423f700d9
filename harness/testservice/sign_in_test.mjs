// The running stand-in (the ctest fixture's, at the address it wrote) as the client's end-to-end
// tests meet it: the sign-in page, the state the stand-in page script reports and its control.
import assert from "node:assert/strict";
import {readFileSync} from "node:fs";
import {test} from "node:test";
import {control, request} from "./testing.mjs";

const service = readFileSync(process.env.KORAVEL_TEST_SERVICE_ADDRESS_FILE, "utf8").trim();
const state = (cookie) => request(service, "GET", "/api/state", {cookie});

test("the service listens on loopback only", () => {
  assert.match(service, /^http:\/\/127\.0\.0\.1:\d+$/);
});

test("the sign-in page sets a session cookie that the state reports", async () => {
  const login = await request(service, "GET", "/login");
  assert.equal(login.status, 302);
  const cookies = login.headers.getSetCookie();
  assert.equal(cookies.length, 1);
  const [pair, ...attributes] = cookies[0].split(";").map((part) => part.trim());
  const [name, value] = pair.split("=");
  assert.equal(name, "Neos_Flow_Session");
  assert.match(value, /^[0-9a-f]{32}$/);
  // What the client keeps: HttpOnly and no expiry of its own.
  const lowered = attributes.map((a) => a.toLowerCase());
  assert.ok(lowered.includes("httponly"));
  assert.deepEqual(lowered.filter((a) => a.startsWith("expires") || a.startsWith("max-age")), []);
  assert.equal((await state(pair)).body.session, value);
  assert.equal((await state()).body.session, "");
  // The service's logout ends it.
  const out = await request(service, "POST", "/api/auth/logout", {cookie: pair});
  assert.equal(out.status, 204);
  assert.match(out.headers.getSetCookie()[0].toLowerCase(), /max-age=0/);
});

test("a readable cookie of the same name is told apart in what the state saw", async () => {
  await control(service, "state", {readableCookie: true});
  let login;
  try {
    login = await request(service, "GET", "/login");
  } finally {
    await control(service, "state", {readableCookie: false});
  }
  const cookies = login.headers.getSetCookie();
  assert.equal(cookies.length, 2);
  const [kept, readable] = cookies.map((c) => c.split(";")[0].split("=")[1]);
  assert.ok(!cookies[1].toLowerCase().includes("httponly"));
  assert.ok(cookies[1].toLowerCase().includes("path=/api"));
  const before = (await request(service, "GET", "/control/seen")).body;
  // The longer path first, as browsers send them.
  const answer = await state(`Neos_Flow_Session=${readable}; Neos_Flow_Session=${kept}`);
  assert.equal(answer.body.session, kept);
  await state(`Neos_Flow_Session=${readable}`);
  const after = (await request(service, "GET", "/control/seen")).body;
  assert.deepEqual(after.slice(before.length),
                   [{session: kept, readable}, {session: "", readable}]);
});

test("the control changes what the state reports", async () => {
  const notice = {id: "n1", kind: "chat", title: "Ada", body: "hello", path: "/c/1",
                  conversation: "c1"};
  await control(service, "state", {chats: ["c1", "c2"], notificationCount: 3, notice});
  try {
    const {body} = await state();
    assert.deepEqual([body.chats, body.notificationCount, body.notice], [["c1", "c2"], 3, notice]);
    assert.deepEqual([body.companyName, body.companyPath, body.chatPath],
                     ["Test Company", "/test-company", "/test-company/chat"]);
  } finally {
    await control(service, "state", {chats: [], notificationCount: 0, notice: null});
  }
});

test("bad control requests change nothing", async () => {
  const before = (await state()).body;
  for (const body of ['{"unreadEverything": 1}', "[1, 2]", "{not json"]) {
    assert.equal((await request(service, "POST", "/control/state", {body})).status, 400, body);
  }
  assert.deepEqual((await state()).body, before);
});
