// What the page runtime's browser tests share: a scripted HTTP server that stands for the asset
// host (it serves the bundled runtime and hands every other request to the test's handler, and
// records them), and one headless Chromium per test file with pages that load the runtime behind
// a stand-in of the window's bootstrap script.

import {readFileSync} from 'node:fs';
import http from 'node:http';
import {chromium} from 'playwright-core';

const bundlePath = process.env.FENRO_PAGE_RUNTIME_BUNDLE;

export function readBundle() {
  if (!bundlePath) throw new Error('FENRO_PAGE_RUNTIME_BUNDLE names no bundled page runtime');
  return readFileSync(bundlePath);
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const parts = [];
    request.on('data', (part) => parts.push(part));
    request.on('end', () => resolve(Buffer.concat(parts)));
    request.on('error', reject);
  });
}

// The asset host: "/" is a page that imports the runtime, "/fenro/runtime.js" the bundle; the
// test's handler(request, body, response) answers everything else, and `requests` lists them.
export async function startAssetHost() {
  const bundle = readBundle();
  const host = {
    requests: [],
    handler: (request, body, response) => {
      response.writeHead(404, {'Content-Type': 'text/plain'});
      response.end('404 page not found');
    },
    page: '<p id="text">text</p>',
  };
  const server = http.createServer(async (request, response) => {
    const body = await readBody(request);
    const path = new URL(request.url, 'http://host').pathname;
    if (path === '/' && request.method === 'GET') {
      response.writeHead(200, {'Content-Type': 'text/html'});
      response.end(
        `<!doctype html><html><head><title>runtime</title></head><body>${host.page}` +
          `<script type="module">import * as r from '/fenro/runtime.js';` +
          `window.runtimeModule = r;</script></body></html>`,
      );
      return;
    }
    if (path === '/fenro/runtime.js') {
      response.writeHead(200, {'Content-Type': 'text/javascript'});
      response.end(bundle);
      return;
    }
    host.requests.push({method: request.method, path, headers: request.headers, body});
    try {
      await host.handler(request, body, response);
    } catch (e) {
      response.writeHead(500, {'Content-Type': 'text/plain'});
      response.end(String(e));
    }
  });
  // Long polls would otherwise keep the server from closing.
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  host.origin = `http://127.0.0.1:${server.address().port}`;
  host.close = () =>
    new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(resolve);
    });
  return host;
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    // The edges of a window move with the page's scrollbars, which a headless browser hides.
    ignoreDefaultArgs: ['--hide-scrollbars'],
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// The page token that the window's document-created script gives pages of these tests.
export const testPageToken = '0123456789abcdef'.repeat(4);

// What the window's bootstrap puts into every page before the runtime, with a web view's message
// road that records what the page posts in window.posted.
function bootstrap({flags, environment, pageToken}) {
  window.posted = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: (message) => window.posted.push(message),
    postMessageWithAdditionalObjects: (message, objects) =>
      window.posted.push({message, objects: Array.from(objects, (o) => o.name)}),
  };
  window._fenro = {flags, environment};
  Object.defineProperty(window._fenro, 'pageToken', {value: pageToken});
  window.fenro = {};
}

// A page of the asset host with the runtime loaded; `options.flags` and `options.environment`
// stand for what the window's bootstrap gives the page.
export async function openRuntimePage(browser, host, options = {}) {
  const context = await browser.newContext({viewport: options.viewport || {width: 800, height: 600}});
  const page = await context.newPage();
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.errors = [];
  await page.addInitScript(bootstrap, {
    flags: options.flags || {},
    environment: options.environment || {OS: 'windows', Arch: 'amd64', Debug: false},
    pageToken: testPageToken,
  });
  if (options.beforeLoad) await options.beforeLoad(page);
  await page.goto(host.origin + '/');
  await page.waitForFunction(() => window.runtimeModule !== undefined);
  page.closeAll = () => context.close();
  return page;
}

// Waits for a condition, within a bound.
export async function eventually(condition, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error('never came: ' + what);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}
