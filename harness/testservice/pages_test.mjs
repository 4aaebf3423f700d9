// The stand-in's pages in a real browser, as the client's page scripts meet them: the application
// draws into `#app` and keeps the user where the scripts read it, the chat shows the open
// conversation's window and marks it read, the ringtone plays, and the page's own cookie and
// origin open the real-time endpoint.
import assert from "node:assert/strict";
import {after, before, test} from "node:test";
import {chromium} from "playwright-core";
import {control, eventually, startService} from "./testing.mjs";

let service;
let browser;

before(async () => {
  service = await startService();
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
});
after(async () => {
  await browser?.close();
  await service?.close();
});

// A page of a browser context of its own; errors thrown in the page fail the test.
async function signedInPage(path) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (err) => errors.push(err));
  await page.goto(service.origin + "/login");
  await page.goto(service.origin + path);
  return {page, errors, close: () => context.close()};
}

const storedUser = () => document.getElementById("app")?.__vue_app__?.config?.globalProperties
    ?.$pinia?.state?.value?.auth?.user ?? null;

test("the application draws into #app once it knows the user, whose theme the page follows",
     async () => {
  await control(service.origin, "reset", {});
  const {page, errors, close} = await signedInPage("/test-company/tasks/1");
  try {
    await page.waitForSelector("#app > header");
    assert.deepEqual(await page.evaluate(storedUser), service.workspace.me().user);
    assert.equal(await page.locator("#app #external-link").getAttribute("href"),
                 "https://example.org/koravel-help");
    assert.equal(await page.locator("#notifications li").count(), 3);
    // What a script writes into the stored user, the page shows.
    const theme = await page.evaluate(() => {
      const user = document.getElementById("app").__vue_app__.config.globalProperties.$pinia
          .state.value.auth.user;
      const seen = [];
      for (const preference of ["dark", "light", "system"]) {
        user.themePreference = preference;
        seen.push(document.documentElement.dataset.theme ?? "");
      }
      return seen;
    });
    assert.deepEqual(theme, ["dark", "light", ""]);
    // The built-in chat dock is in the page, for the client to hide.
    assert.equal(await page.locator(".chat-dock:not(.chat-app-mode)").count(), 1);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test("signing out in the application ends the session; signed out, it offers the sign-in",
     async () => {
  const {page, errors, close} = await signedInPage("/");
  try {
    await page.waitForSelector("#app > header");
    await page.click("#sign-out");
    await page.waitForSelector("#app #sign-in");
    assert.equal(await page.evaluate(storedUser), null);
    assert.equal(await page.evaluate(async () => (await fetch("/api/auth/me")).status), 401);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test("told to, a signed-out application page goes to the sign-in and comes back signed in",
     async () => {
  await control(service.origin, "reset", {});
  await control(service.origin, "sign-in", {auto: true});
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(service.origin + "/");
    await page.waitForSelector("#app > header");
    assert.equal(new URL(page.url()).pathname, "/");
  } finally {
    await context.close();
    await control(service.origin, "reset", {});
  }
});

test("the chat shows the open conversation's window, marks it read and opens another anew",
     async () => {
  await control(service.origin, "reset", {});
  const conversations = [...service.workspace.conversations.values()];
  conversations[0].unread = true;
  const {page, errors, close} = await signedInPage("/test-company/chat");
  try {
    const active = ".chat-app-mode .chat-conversation-window.chat-app-active";
    await page.waitForSelector(active + " li");
    assert.equal(await page.locator(active).getAttribute("data-conversation"), "direct:u2-1");
    assert.equal(await page.locator(active + " li").count(), 3);
    assert.ok(await eventually(() => !conversations[0].unread), "the open conversation is read");
    const first = await page.locator(active).elementHandle();
    await page.click('button[data-conversation="project:p2"]');
    await page.waitForSelector(active + '[data-conversation="project:p2"] li');
    assert.equal(await first.evaluate((e) => e.isConnected), false);
    assert.ok(await eventually(() => !conversations[1].unread));
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test("the chat's ringtone plays, and the page's session opens the real-time endpoint",
     async () => {
  const {page, close} = await signedInPage("/test-company/chat");
  try {
    await page.click("#ring");
    await page.waitForFunction(() => document.getElementById("ringtone").currentTime > 0.1);
    const reply = await page.evaluate(async () => {
      const {realtime} = await (await fetch("/api/settings")).json();
      return new Promise((resolve) => {
        const ws = new WebSocket(realtime.websocketUrl);
        ws.onopen = () => ws.send(JSON.stringify({id: 1, connect: {}}));
        ws.onmessage = (event) => {
          resolve(JSON.parse(event.data));
          ws.close();
        };
        ws.onerror = () => resolve("error");
      });
    });
    assert.equal(reply.id, 1);
    assert.ok(reply.connect, JSON.stringify(reply));
  } finally {
    await close();
  }
});
