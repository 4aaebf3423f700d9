// How pages sign in at the stand-in, as the client's end-to-end tests use it: the sign-in page's
// session cookie, the readable cookie beside it, and the session cookies each session check
// carried.
import assert from "node:assert/strict";
import {after, before, test} from "node:test";
import {control, request, startService} from "./testing.mjs";

let service;
before(async () => {
  service = await startService();
});
after(() => service?.close());

const me = (cookie) => request(service.origin, "GET", "/api/auth/me", {cookie});
const seen = async () => (await request(service.origin, "GET", "/control/seen")).body;

test("the sign-in page sets the session cookie the service keeps, which the logout ends",
     async () => {
  const login = await request(service.origin, "GET", "/login");
  assert.equal(login.status, 302);
  const cookies = login.headers.getSetCookie();
  assert.equal(cookies.length, 1);
  const [pair, ...attributes] = cookies[0].split(";").map((part) => part.trim());
  const [name, value] = pair.split("=");
  assert.equal(name, "Neos_Flow_Session");
  assert.match(value, /^[0-9a-f]{32}$/);
  // What the client has to keep: HttpOnly and no expiry of its own.
  const lowered = attributes.map((a) => a.toLowerCase());
  assert.ok(lowered.includes("httponly"));
  assert.deepEqual(lowered.filter((a) => a.startsWith("expires") || a.startsWith("max-age")), []);
  assert.equal((await me(pair)).status, 200);
  assert.equal((await me()).status, 401);
  const out = await request(service.origin, "POST", "/api/auth/logout", {cookie: pair});
  assert.equal(out.status, 204);
  assert.match(out.headers.getSetCookie()[0].toLowerCase(), /max-age=0/);
  assert.equal((await me(pair)).status, 401);
});

test("a readable cookie of the same name is told apart in what the session checks carried",
     async () => {
  await control(service.origin, "sign-in", {readableCookie: true});
  let login;
  try {
    login = await request(service.origin, "GET", "/login");
  } finally {
    await control(service.origin, "sign-in", {readableCookie: false});
  }
  const cookies = login.headers.getSetCookie();
  assert.equal(cookies.length, 2);
  const [kept, readable] = cookies.map((c) => c.split(";")[0].split("=")[1]);
  assert.ok(!cookies[1].toLowerCase().includes("httponly"));
  assert.ok(cookies[1].toLowerCase().includes("path=/api"));
  const earlier = (await seen()).length;
  // The longer path first, as browsers send them.
  assert.equal((await me(`Neos_Flow_Session=${readable}; Neos_Flow_Session=${kept}`)).status, 200);
  assert.equal((await me(`Neos_Flow_Session=${readable}`)).status, 401);
  await request(service.origin, "GET", "/api/settings", {cookie: `Neos_Flow_Session=${kept}`});
  assert.deepEqual((await seen()).slice(earlier),
                   [{session: kept, readable}, {session: "", readable}]);
});

test("the application page goes to the sign-in by itself only while told to", async () => {
  const marked = async () => (await request(service.origin, "GET", "/")).body
      .includes('data-sign-in="auto"');
  assert.equal(await marked(), false);
  assert.deepEqual(await control(service.origin, "sign-in", {auto: true}),
                   {auto: true, readableCookie: false});
  assert.equal(await marked(), true);
  await control(service.origin, "reset", {});
  assert.equal(await marked(), false);
});
