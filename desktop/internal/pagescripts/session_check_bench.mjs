// Benchmark, run by hand after building the host preset: the bridge script's first session check
// against the Node stand-in with 500 conversations and 2,000 notifications (time from the script's
// start to its snapshot packet, and the page's JavaScript heap), against a bare script that only
// makes the same requests.
//
//   KORAVEL_BRIDGE_BUNDLE=build/host/generated/desktop/internal/pagescripts/bridge_bundle.js \
//     node desktop/internal/pagescripts/session_check_bench.mjs [runs]
import {startService} from '../../../harness/testservice/testing.mjs';

import {bridgeInjection, bundle, kNonce, launchBrowser} from './browser_testing.mjs';

const kRuns = Number(process.argv[2] ?? 7);
const kBlank = '<!doctype html><title>bench</title><body></body>';

// The requests of the bridge's first check, as a script that does nothing else would make them.
async function bareCheck() {
  const get = (path) => fetch(path, {credentials: 'same-origin', cache: 'no-store'}).then((r) => r.json());
  const started = performance.now();
  await get('/api/auth/me');
  const [, bootstrap] = await Promise.all([get('/api/settings'), get('/api/chat/bootstrap'),
    get('/api/notifications?limit=100'), get('/api/notifications/unread-count')]);
  const kinds = [['users', 'direct'], ['projectChannels', 'projects'], ['boardChannels', 'boards'],
                 ['groupChannels', 'groups'], ['roomChannels', 'groups']];
  const unread = [];
  for (const [field, kind] of kinds) {
    for (const entry of bootstrap[field] ?? []) {
      if (entry.unread !== true) continue;
      unread.push(kind === 'direct' && entry.conversationId
          ? `/api/chat/direct-conversations/${encodeURIComponent(entry.conversationId)}/messages`
          : `/api/chat/${kind}/${encodeURIComponent(entry.id)}/messages`);
    }
  }
  for (let i = 0; i < unread.length; i += 4) {
    await Promise.all(unread.slice(i, i + 4).map((path) => get(path + '?limit=100')));
  }
  return performance.now() - started;
}

function bridgeCheck([injection]) {
  return new Promise((resolve) => {
    let started;
    window._fenro = {invoke: (text) => {
      if (JSON.parse(text).type === 'snapshot') resolve(performance.now() - started);
    }};
    started = performance.now();
    (0, eval)(injection);
  });
}

async function run(browser, service, kind) {
  const context = await browser.newContext();
  try {
    await context.route(service.origin + '/bench', (route) =>
      route.fulfill({status: 200, contentType: 'text/html', body: kBlank}));
    await context.request.post(service.origin + '/api/auth/login');
    const page = await context.newPage();
    await page.goto(service.origin + '/bench');
    const devtools = await context.newCDPSession(page);
    await devtools.send('HeapProfiler.collectGarbage');
    const base = (await devtools.send('Runtime.getHeapUsage')).usedSize;
    const injection = bridgeInjection(bundle('KORAVEL_BRIDGE_BUNDLE'), service.origin, {
      origin: service.origin, nonce: kNonce, role: 'main', notifications: true, chatVisible: false,
      alwaysShowScrollbars: false,
    });
    const ms = kind === 'bridge' ? await page.evaluate(bridgeCheck, [injection]) : await page.evaluate(bareCheck);
    const heap = (await devtools.send('Runtime.getHeapUsage')).usedSize - base;
    await devtools.send('HeapProfiler.collectGarbage');
    const kept = (await devtools.send('Runtime.getHeapUsage')).usedSize - base;
    return {ms, heap, kept};
  } finally {
    await context.close();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const browser = await launchBrowser();
const service = await startService({size: {conversations: 500, notifications: 2000}});
try {
  const results = {bridge: [], bare: []};
  await run(browser, service, 'bare');
  await run(browser, service, 'bridge');
  for (let i = 0; i < kRuns; i += 1) {
    for (const kind of ['bare', 'bridge']) results[kind].push(await run(browser, service, kind));
  }
  const summary = {};
  for (const [kind, runs] of Object.entries(results)) {
    summary[kind] = {
      ms: median(runs.map((r) => r.ms)),
      heapKiB: median(runs.map((r) => r.heap)) / 1024,
      keptKiB: median(runs.map((r) => r.kept)) / 1024,
    };
  }
  for (const [kind, s] of Object.entries(summary)) {
    console.log(`${kind.padEnd(6)} snapshot ${s.ms.toFixed(1)} ms, heap at it ${s.heapKiB.toFixed(0)} KiB, ` +
                `kept after GC ${s.keptKiB.toFixed(0)} KiB (median of ${kRuns})`);
  }
  console.log(`ratio: time ${(summary.bridge.ms / summary.bare.ms).toFixed(2)}x, ` +
              `heap ${(summary.bridge.heapKiB / summary.bare.heapKiB).toFixed(2)}x`);
} finally {
  await browser.close();
  await service.close();
}
