// Where runtime calls and streams may come from, in a real browser: the application's asset server
// (page_origin_server) answers one loopback origin, and a page of a second loopback origin tries
// every road a document has to the runtime path, itself and from frames of about:blank and data:.
// None of them runs the counting method; the asset page's own runtime calls it and streams.

import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import http from 'node:http';
import {createInterface} from 'node:readline';
import {after, before, it} from 'node:test';

import {eventually, launchBrowser} from './page_testing.mjs';

const serverPath = process.env.FENRO_PAGE_ORIGIN_SERVER;
if (!serverPath) throw new Error('FENRO_PAGE_ORIGIN_SERVER names no page origin server');

const touch = 'fenro.application.origintest.spy.Touch';

// Every road from a document to the runtime path; each result is what the document could see.
// Run as it stands in the foreign page and in the documents it makes, so it names nothing
// outside itself.
async function attempt(assets, touch) {
  const args = {'call-id': 'foreign', methodName: touch, args: []};
  const body = JSON.stringify({object: 0, method: 0, args});
  const query = `${assets}/fenro/runtime?object=0&method=0&args=${encodeURIComponent(JSON.stringify(args))}`;
  const loaded = (element) =>
    new Promise((resolve) => {
      element.onload = () => resolve('loaded');
      element.onerror = () => resolve('error');
      document.body.appendChild(element);
    });
  const fetched = (url, init) =>
    fetch(url, init).then(
      (r) => (r.type === 'opaque' ? 'opaque' : `status ${r.status}`),
      () => 'blocked',
    );
  const image = document.createElement('img');
  image.src = query;
  const script = document.createElement('script');
  script.src = query;
  const frame = document.createElement('iframe');
  frame.src = query;
  const sink = document.createElement('iframe');
  sink.name = 'sink-' + Math.random();
  // A form's text body that reads as the call's JSON: {"object":0,...,"x":"="}.
  const form = document.createElement('form');
  form.method = 'POST';
  form.enctype = 'text/plain';
  form.action = `${assets}/fenro/runtime`;
  form.target = sink.name;
  const field = document.createElement('input');
  field.name = body.slice(0, -1) + ',"x":"';
  field.value = '"}';
  form.appendChild(field);
  // The frame's first, empty document has loaded once it is in place; the next load is the
  // answer to the form.
  document.body.appendChild(sink);
  const posted = new Promise((resolve) => {
    sink.onload = () => resolve('posted');
  });
  document.body.appendChild(form);
  form.submit();
  return {
    image: await loaded(image),
    script: await loaded(script),
    frame: await new Promise((resolve) => {
      frame.onload = () => resolve('navigated');
      document.body.appendChild(frame);
    }),
    form: await posted,
    noCors: await fetched(`${assets}/fenro/runtime`, {method: 'POST', mode: 'no-cors', body}),
    customHeaders: await fetched(`${assets}/fenro/runtime`, {
      method: 'POST',
      headers: {'Content-Type': 'application/json', 'x-fenro-page-token': 'a guess'},
      body,
    }),
    options: await fetched(`${assets}/fenro/runtime`, {method: 'OPTIONS'}),
    poll: await fetched(`${assets}/fenro/stream/poll`, {mode: 'no-cors'}),
    send: await fetched(`${assets}/fenro/stream/send`, {method: 'POST', mode: 'no-cors', body: 'x'}),
  };
}

const expected = {
  image: 'error',
  script: 'error',
  frame: 'navigated',
  form: 'posted',
  noCors: 'opaque',
  customHeaders: 'blocked',
  options: 'blocked',
  poll: 'opaque',
  send: 'opaque',
};

// The foreign page: the attempt in itself, in an about:blank frame and in a data: frame.
function foreignPage(assets) {
  const source = attempt.toString();
  return `<!doctype html><title>foreign</title><body><script>
const attempt = ${source};
window.results = (async () => {
  const own = await attempt(${JSON.stringify(assets)}, ${JSON.stringify(touch)});
  const blank = document.createElement('iframe');
  document.body.appendChild(blank);
  const inBlank = await blank.contentWindow.eval('(' + ${JSON.stringify(source)} + ')')(
      ${JSON.stringify(assets)}, ${JSON.stringify(touch)});
  const fromData = new Promise((resolve) => addEventListener('message', (e) => resolve(e.data)));
  const data = document.createElement('iframe');
  data.src = 'data:text/html,' + encodeURIComponent('<body><script>(' + ${JSON.stringify(source)} +
      ')(' + ${JSON.stringify(JSON.stringify(assets))} + ', ' + ${JSON.stringify(JSON.stringify(touch))} +
      ').then((r) => parent.postMessage(r, "*"));<' + '/script>');
  document.body.appendChild(data);
  return {own, inBlank, inData: await fromData};
})();
</script></body>`;
}

let server;
let assets;
let tokenScript;
let foreign;
let browser;

before(async () => {
  server = spawn(serverPath, [], {stdio: ['pipe', 'pipe', 'inherit']});
  // Its first line of JSON names the origin; anything the application logs before is passed by.
  const first = await new Promise((resolve, reject) => {
    createInterface({input: server.stdout}).on('line', (line) => {
      if (line.startsWith('{"origin"')) resolve(JSON.parse(line));
    });
    server.once('exit', (code) => reject(new Error('the page origin server ended: ' + code)));
  });
  ({origin: assets, tokenScript} = first);
  foreign = http.createServer((request, response) => {
    response.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
    response.end(foreignPage(assets));
  });
  await new Promise((resolve) => foreign.listen(0, '127.0.0.1', resolve));
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (foreign) foreign.close();
  if (server) {
    server.stdin.end();
    await new Promise((resolve) => (server.exitCode !== null ? resolve() : server.once('exit', resolve)));
  }
});

async function counts() {
  const response = await fetch(assets + '/test/counts');
  return response.json();
}

it('runs no call of a document of another origin, and the asset page still calls and streams', async () => {
  const context = await browser.newContext();
  // The window's document-created scripts: the token script, and the web view's message road.
  await context.addInitScript(tokenScript);
  await context.addInitScript(() => {
    window.chrome = window.chrome || {};
    window.chrome.webview = {postMessage: () => undefined};
  });

  const attacker = await context.newPage();
  await attacker.goto(`http://127.0.0.1:${foreign.address().port}/`);
  const results = await attacker.evaluate(() => window.results);
  assert.deepEqual(results, {own: expected, inBlank: expected, inData: expected});
  assert.equal(await attacker.evaluate(() => window._fenro && window._fenro.pageToken), undefined);
  // Every attempt that a browser sends was refused at the asset server; preflights included.
  const refusedByForeign = (await counts()).refused;
  assert.ok(refusedByForeign >= 3 * 7, `refused ${refusedByForeign}`);

  const own = await context.newPage();
  await own.goto(assets + '/');
  await own.waitForFunction(() => window.runtimeModule !== undefined);
  assert.equal(typeof (await own.evaluate(() => window._fenro.pageToken)), 'string');
  // A plain request of the asset page itself carries no token either.
  assert.equal(
    await own.evaluate(async () => (await fetch('/fenro/runtime?object=8&method=1')).status),
    403,
  );
  assert.equal(await own.evaluate((name) => fenro.Call.ByName(name), touch), 1);
  assert.equal(await own.evaluate((name) => fenro.Call.ByName(name), touch), 2);
  await own.evaluate(() => {
    window.echoed = [];
    const socket = new fenro.FenroSocket('echo');
    socket.onopen = () => socket.send('ping');
    socket.onmessage = async (e) =>
      window.echoed.push(typeof e.data === 'string' ? e.data : await new Blob([e.data]).text());
  });
  await eventually(() => own.evaluate(() => window.echoed.length > 0), 'the echo');
  assert.deepEqual(await own.evaluate(() => window.echoed), ['ping']);

  assert.equal((await counts()).touched, 2, 'only the asset page ran the method');
  await context.close();
});
