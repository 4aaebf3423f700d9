// What the page scripts' browser tests share: one headless Chromium per test file, a stand-in of
// the service on a page origin of its own (its answers routed inside the browser, its real-time
// endpoint speaking the protocol's JSON commands), and the packets the scripts post.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';

import {chromium} from 'playwright-core';

export const kNonce = 'n-0123456789';

export function bundle(variable) {
  const path = process.env[variable];
  assert.ok(path, `${variable} names no bundle`);
  return readFileSync(path, 'utf8');
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// Waits for `probe` to return a value that is not undefined or false, for at most `within` ms.
export async function eventually(probe, what, within = 10000) {
  const end = Date.now() + within;
  for (;;) {
    const value = await probe();
    if (value !== undefined && value !== false) return value;
    if (Date.now() > end) assert.fail(`not within ${within} ms: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The document-start text the client registers for its windows.
export function documentStartText(script, origin, scrollbarsAlways = false) {
  return `(()=>{const __KORAVEL_ORIGIN__=${JSON.stringify(origin)},__KORAVEL_NONCE__=` +
      `${JSON.stringify(kNonce)},__KORAVEL_SCROLLBARS_ALWAYS__=${scrollbarsAlways};${script}})()`;
}

// The bridge injection the client runs in a ready window.
export function bridgeInjection(script, origin, config) {
  return `if(location.origin===${JSON.stringify(origin)}){try{window.__koravelConfig=` +
      `${JSON.stringify(config)};${script}}catch(e){window._fenro.invoke(JSON.stringify({version:1,` +
      `nonce:${JSON.stringify(kNonce)},type:'status',status:'Desktop bridge failed: '+String(e)}))}}`;
}

// Every window's post channel records the packet in the top window's `__posted`.
export const kRecorder =
    'window._fenro={invoke:(t)=>{(window.top.__posted||(window.top.__posted=[])).push(JSON.parse(t))}};';

export const posted = (page) => page.evaluate(() => window.__posted ?? []);

export async function packetsOf(page, type) {
  return (await posted(page)).filter((p) => p.type === type);
}

export async function statuses(page) {
  return (await packetsOf(page, 'status')).map((p) => p.status);
}

// Gives the page's documents a fake clock that stands still until the test runs it: a clock that
// also followed real time would move on by however long a busy machine takes to load the page.
export async function installStoppedClock(page) {
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
}

// A page's uncaught errors and unhandled rejections, which the scripts must never cause.
export function pageErrors(page) {
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  return errors;
}

// A window of `role` showing `path` of the service with the document-start script and then the
// bridge injected; `prepare(service)` may change the service before the page loads.
export async function openBridgePage(browser, makeService, {role = 'main', origin, path = '/app',
                                                          prepare = () => {}, clock = false,
                                                          chatVisible = false} = {}) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const service = makeService(origin);
  prepare(service);
  await service.attach(page);
  // The fake clock first, so every script takes its timers.
  if (clock) await installStoppedClock(page);
  await page.addInitScript({content: kRecorder});
  await page.addInitScript({content: documentStartText(bundle('KORAVEL_DOCUMENT_START_BUNDLE'), origin)});
  const errors = pageErrors(page);
  await page.goto(origin + path);
  await page.evaluate(bridgeInjection(bundle('KORAVEL_BRIDGE_BUNDLE'), origin, {
    origin, nonce: kNonce, role, notifications: true, chatVisible, alwaysShowScrollbars: false,
  }));
  return {page, service, errors, close: () => context.close()};
}
