// Helpers of the stand-in's own tests: a service of the test's own, requests to it, and bounded
// waits.
import {Service} from "./server.mjs";
import {sessionCookie} from "./sessions.mjs";

// A service listening for one test file; `close` ends it.
export async function startService(options = {}) {
  const service = new Service(options);
  await service.listen();
  return service;
}

// A request to `origin`; gives {status, headers, body} with the body parsed when it is JSON.
export async function request(origin, method, path, {body, cookie, headers = {}} = {}) {
  const answer = await fetch(origin + path, {
    method,
    redirect: "manual",
    headers: {...(cookie ? {Cookie: cookie} : {}), ...headers},
    body: body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body),
  });
  const text = await answer.text();
  const json = (answer.headers.get("content-type") ?? "").startsWith("application/json");
  return {status: answer.status, headers: answer.headers, body: json ? JSON.parse(text) : text};
}

export async function control(origin, path, body) {
  const answer = await request(origin, "POST", "/control/" + path, {body});
  if (answer.status !== 200) {
    throw new Error(`control ${path}: ${answer.status} ${JSON.stringify(answer.body)}`);
  }
  return answer.body;
}

// Signs in as a page does; gives the cookie pair ("Neos_Flow_Session=...") to send back.
export async function signIn(origin) {
  const answer = await request(origin, "POST", "/api/auth/login");
  const cookie = answer.headers.getSetCookie().find((c) => c.startsWith(sessionCookie + "="));
  return cookie.split(";")[0];
}

// Waits until `condition` holds, at most `ms`; gives whether it did.
export async function eventually(condition, ms = 5000) {
  const deadline = Date.now() + ms;
  for (;;) {
    if (await condition()) return true;
    if (Date.now() > deadline) return false;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The next `event` of an emitter, or a rejection after `ms`.
export function next(emitter, event, ms = 5000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      emitter.off(event, take);
      reject(new Error(`no ${event} event within ${ms} ms`));
    }, ms);
    function take(value) {
      clearTimeout(timer);
      emitter.off(event, take);
      resolve(value);
    }
    emitter.on(event, take);
  });
}
