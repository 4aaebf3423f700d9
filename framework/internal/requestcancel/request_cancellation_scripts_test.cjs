// Behaviour of request cancellation's page scripts, each run in a bare script context that holds
// only what the script reads, with a recording fetch and Worker in place of the browser's.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const read = (name) => fs.readFileSync(path.join(__dirname, name), 'utf8');
const keepaliveSource = read('keepalive_fetch.js');
const forwarderSource = read('worker_forwarder.js');

// A page with the keep-alive wrapper; `answer` decides how the native fetch settles.
function page(answer = () => Promise.resolve('response')) {
  const reports = [];
  const fetched = [];
  const context = vm.createContext({
    Request, URL, crypto, Promise, Uint8Array, JSON,
    __fenroAssetKeepalive: (text) => reports.push(JSON.parse(text)),
    fetch(input, init) {
      fetched.push({input, init});
      return answer(input, init);
    },
  });
  vm.runInContext('this.globalThis = this;', context);
  vm.runInContext(keepaliveSource, context, {filename: 'keepalive_fetch.js'});
  return {fetch: context.fetch, reports, fetched};
}

test('fetches without keep-alive or to another host pass through untouched', async () => {
  const p = page();
  const init = {method: 'POST'};
  await p.fetch('http://fenro.localhost/a', init);
  await p.fetch('https://example.com/b', {keepalive: true});
  await p.fetch('https://fenro.localhost/c', {keepalive: true});
  assert.equal(p.fetched[0].input, 'http://fenro.localhost/a');
  assert.equal(p.fetched[0].init, init);
  assert.equal(p.fetched[1].input.url, 'https://example.com/b');
  assert.equal(p.fetched[2].input.url, 'https://fenro.localhost/c', 'only the plain web scheme');
  assert.deepEqual(p.reports, []);
});

test('a keep-alive fetch to the asset host is marked and reports start then end', async () => {
  const p = page();
  assert.equal(await p.fetch('http://fenro.localhost/save#part', {keepalive: true, method: 'POST',
                                                                   body: 'data'}),
               'response');
  assert.equal(p.reports.length, 2);
  const [start, end] = p.reports;
  assert.equal(start.State, 'start');
  assert.equal(end.State, 'end');
  assert.equal(start.ID.length, 36);
  assert.equal(end.ID, start.ID);
  const sent = p.fetched[0];
  assert.equal(sent.input, 'http://fenro.localhost/save#part&__fenro_keepalive=' + start.ID);
  assert.equal(sent.init.keepalive, true);
  assert.equal(sent.init.method, 'POST');
  assert.equal(Buffer.from(sent.init.body).toString(), 'data', 'the body is read whole');

  await p.fetch('http://fenro.localhost:8080/x', {keepalive: true});
  assert.match(p.fetched[1].input, /^http:\/\/fenro\.localhost:8080\/x#&__fenro_keepalive=/);
});

test('an abort reports abort and a plain failure reports failed', async () => {
  let reject;
  const p = page(() => new Promise((_, r) => (reject = r)));
  const controller = new AbortController();
  const aborted = p.fetch('http://fenro.localhost/a', {keepalive: true, signal: controller.signal});
  await new Promise(setImmediate);
  controller.abort();
  reject(new Error('aborted'));
  await assert.rejects(aborted, /aborted/);
  assert.deepEqual(p.reports.map((r) => r.State), ['start', 'abort', 'abort']);
  assert.equal(new Set(p.reports.map((r) => r.ID)).size, 1);

  p.reports.length = 0;
  const failed = p.fetch('http://fenro.localhost/b', {keepalive: true});
  await new Promise(setImmediate);
  reject(new TypeError('navigated away'));
  await assert.rejects(failed, /navigated away/);
  assert.deepEqual(p.reports.map((r) => r.State), ['start', 'failed']);
});

test('a keep-alive fetch whose signal already fired is not reported', async () => {
  const p = page();
  await p.fetch('http://fenro.localhost/a', {keepalive: true, signal: AbortSignal.abort()});
  assert.deepEqual(p.reports, []);
  assert.equal(p.fetched.length, 1);
});

test('without the binding the wrapper leaves fetch alone', () => {
  const fetch = () => {};
  const context = vm.createContext({fetch});
  vm.runInContext('this.globalThis = this;', context);
  vm.runInContext(keepaliveSource, context);
  assert.equal(context.fetch, fetch);
});

// A worker with the forwarder; its Worker constructor and fetch record what they are given.
function worker(location, prepare) {
  const started = [];
  const fetched = [];
  const imported = [];
  const blobs = new Map();
  let nextBlob = 0;
  class NativeWorker {
    constructor(address, options) {
      started.push({address, options});
      this.listeners = {};
    }
    addEventListener(name, fn) {
      this.listeners[name] = fn;
    }
    terminate() {}
  }
  const context = vm.createContext({
    URL: Object.assign(function(...a) {
      return new URL(...a);
    }, {
      createObjectURL(blob) {
        const address = `blob:worker/${nextBlob++}`;
        blobs.set(address, blob);
        return address;
      },
      revokeObjectURL(address) {
        blobs.delete(address);
      },
    }),
    Blob, JSON, Request,
    location: {href: location},
    Worker: NativeWorker,
    fetch: (input) => fetched.push(input),
    importScripts: (...addresses) => imported.push(...addresses),
  });
  vm.runInContext('this.globalThis = this;', context);
  if (prepare) prepare(context);
  vm.runInContext(forwarderSource, context, {filename: 'worker_forwarder.js'});
  return {context, started, fetched, imported, blobs};
}

test('a worker on the asset host starts from a script that imports the real one', async () => {
  const w = worker('http://fenro.localhost/app/main.js');
  const made = new w.context.Worker('sub/task.js', {type: 'module'});
  assert.equal(w.started.length, 1);
  const blob = w.blobs.get(w.started[0].address);
  const source = await blob.text();
  assert.equal(source, 'globalThis.__fenroWorkerBase = "http://fenro.localhost/app/sub/task.js";\n' +
                       'await import("http://fenro.localhost/app/sub/task.js");\n');
  assert.deepEqual(w.started[0].options, {type: 'module'});
  made.listeners.error();
  assert.equal(w.blobs.size, 0, 'the blob goes with the first error');

  new w.context.Worker('classic.js');
  const classic = await w.blobs.get(w.started[1].address).text();
  assert.match(classic, /importScripts\("http:\/\/fenro\.localhost\/app\/classic\.js"\);/);
});

test('other origins and hosts use the native constructor with the resolved address', () => {
  const w = worker('http://fenro.localhost/app/main.js');
  new w.context.Worker('https://example.com/w.js');
  new w.context.Worker('http://fenro.localhost:9000/w.js');
  new w.context.Worker(42);
  assert.deepEqual(w.started.map((s) => s.address),
                   ['https://example.com/w.js', 'http://fenro.localhost:9000/w.js', 42]);
});

test('in a forwarded worker relative addresses resolve against the real script', () => {
  const w = worker('blob:worker/0', (c) => {
    c.__fenroWorkerBase = 'http://fenro.localhost/lib/real.js';
  });
  w.context.fetch('data.json');
  w.context.importScripts('helper.js');
  assert.deepEqual(w.fetched, ['http://fenro.localhost/lib/data.json']);
  assert.deepEqual(w.imported, ['http://fenro.localhost/lib/helper.js']);
  const request = new w.context.Request('item');
  assert.equal(request.url, 'http://fenro.localhost/lib/item');
});

test('installing the forwarder twice changes nothing', () => {
  const w = worker('http://fenro.localhost/a.js');
  const first = w.context.Worker;
  vm.runInContext(forwarderSource, w.context);
  assert.equal(w.context.Worker, first);
});
