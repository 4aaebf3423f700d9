// The built-in updater page in a real browser: it shows each state the updater's events announce
// and sends the user's choices as page events. The page is the one the updater composes, with the
// inline event shim in front of it as the window puts it there; the window's invoke function is
// a recorder of the page messages.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { chromium } from 'playwright-core';

const printer = process.env.UPDATER_PAGE_PRINT;
const shimPath = process.env.INLINE_EVENT_SHIM;
if (!printer || !shimPath) {
  throw new Error('UPDATER_PAGE_PRINT and INLINE_EVENT_SHIM must name the page printer and the shim');
}
const builtin = execFileSync(printer, { encoding: 'utf8' });
const shim = fs.readFileSync(shimPath, 'utf8');
const doctypeEnd = builtin.indexOf('>') + 1;
const pageHtml = `${builtin.slice(0, doctypeEnd)}\n<script data-fenro-inline-event-shim>\n${shim}\n</script>\n${builtin.slice(doctypeEnd)}`;

let browser;
before(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});
after(async () => {
  if (browser) await browser.close();
});

const release = {
  version: '2.0.0',
  notes: '## New\n- faster <img src=x onerror="window.__hacked=1">',
  publishedAt: '2026-01-02T03:04:05Z',
  artifact: { filename: 'app.zip', size: 1536 },
  provider: 'feed',
};

const pageAddress = 'http://updater.test/';

// A page whose invoke function exists from the start, or only once `installInvoke` is called.
async function openPage({ invokeLater = false } = {}) {
  const page = await browser.newPage();
  await page.addInitScript((later) => {
    window.__sent = [];
    window.__installInvoke = () => {
      window._fenro = window._fenro || {};
      window._fenro.invoke = (message) => window.__sent.push(message);
    };
    if (!later) window.__installInvoke();
  }, invokeLater);
  // Served as a document of its own, so the recorder is in place before the page's scripts run.
  await page.route(pageAddress, (route) => route.fulfill({ contentType: 'text/html; charset=utf-8', body: pageHtml }));
  await page.goto(pageAddress);
  return page;
}

// An updater event as the window hands it to its page.
async function send(page, name, data = null) {
  await page.evaluate(([n, d]) => window._fenro.dispatchFenroEvent({ name: n, data: d, sender: '' }), [name, data]);
}

async function sentEvents(page) {
  return page.evaluate(() => window.__sent.filter((m) => m.startsWith('fenro:event:emit:')).map((m) => m.slice(17)));
}

// What the user sees.
async function view(page) {
  return page.evaluate(() => {
    const shown = (el) => el && el.getClientRects().length > 0;
    const text = (id) => (shown(document.getElementById(id)) ? document.getElementById(id).textContent : null);
    const icon = document.getElementById('icon');
    return {
      state: document.documentElement.dataset.state,
      icon: icon.textContent,
      tone: icon.dataset.tone,
      title: text('title'),
      subtitle: text('subtitle') || null,
      spinner: shown(document.querySelector('.busy')) ? text('spinner-text') : null,
      notes: shown(document.getElementById('notes')) ? document.getElementById('notes').innerHTML : null,
      progress: shown(document.querySelector('.progress')) ? [text('progress-text'), text('progress-rate')] : null,
      pulsing: document.getElementById('progress-bar').classList.contains('pulsing'),
      error: text('error'),
      buttons: [...document.querySelectorAll('button')].filter(shown).map((b) => b.textContent),
    };
  });
}

test('reports ready once the invoke function exists, and asks for the state once', async () => {
  for (const invokeLater of [false, true]) {
    const page = await openPage({ invokeLater });
    if (invokeLater) {
      await page.waitForTimeout(100);
      assert.deepEqual(await sentEvents(page), []);
      await page.evaluate(() => window.__installInvoke());
    }
    await page.waitForFunction(() => window.__sent.includes('fenro:event:emit:fenro:updater:window:ready'));
    const sent = await page.evaluate(() => window.__sent);
    assert.ok(sent.includes('fenro:runtime:ready'), `late invoke ${invokeLater}: ${sent}`);
    assert.equal(sent.indexOf('fenro:runtime:ready') < sent.indexOf('fenro:event:emit:fenro:updater:window:ready'), true);
    await page.waitForTimeout(100);
    assert.deepEqual(await sentEvents(page), ['fenro:updater:window:ready']);
    const first = await view(page);
    assert.equal(first.title, 'Checking for Updates…');
    assert.equal(first.spinner, 'Contacting update server…');
    assert.deepEqual(first.buttons, []);
    await page.close();
  }
});

test('shows the view of each state', async () => {
  const meta = ['fenro:updater:meta', { currentVersion: '1.0.0', skippedVersion: '1.5.0' }];
  const available = ['fenro:updater:update-available', release];
  // As the browser serialises it: the release's markup is text.
  const notes = '<h2>New</h2>\n<ul><li>faster &lt;img src=x onerror="window.__hacked=1"&gt;</li></ul>';
  const cases = [
    ['checking', [meta, ['fenro:updater:check-started']],
      { state: 'checking', icon: '↻', tone: '', title: 'Checking for Updates…', spinner: 'Contacting update server…', buttons: [] }],
    ['available', [meta, ['fenro:updater:check-started'], available],
      { state: 'available', icon: '↓', tone: '', title: 'Update Available', subtitle: '1.0.0 → v2.0.0 · 1.5 KB', notes,
        buttons: ['Skip This Version', 'Remind Me Later', 'Close', 'Install Update'] }],
    ['available without notes or size', [meta, ['fenro:updater:update-available', { version: '3.0', artifact: { filename: 'a' } }]],
      { state: 'available', subtitle: '1.0.0 → v3.0', notes: '<p class="empty"><em>No release notes provided.</em></p>' }],
    ['downloading', [meta, available, ['fenro:updater:download-started', release]],
      { state: 'downloading', icon: '↓', title: 'Downloading Update', progress: ['Starting download…', ''], pulsing: true, buttons: ['Close'] }],
    ['downloading with a total', [available, ['fenro:updater:download-started', release],
      ['fenro:updater:download-progress', { written: 512 * 1024, total: 2 * 1024 * 1024, rate: 1536, provider: 'feed' }]],
      { state: 'downloading', progress: ['25% · 512.0 KB of 2.0 MB', '1.5 KB/s'], pulsing: false }],
    ['downloading without a total', [['fenro:updater:download-started', release],
      ['fenro:updater:download-progress', { written: 3000, total: 0, rate: 0 }]],
      { state: 'downloading', progress: ['Downloaded 2.9 KB', ''], pulsing: true }],
    ['verifying', [available, ['fenro:updater:verifying', release]],
      { state: 'verifying', icon: '✓', title: 'Verifying Update', spinner: 'Checking signature…', buttons: [] }],
    ['installing', [available, ['fenro:updater:installing', release]],
      { state: 'installing', icon: '↓', title: 'Installing Update', spinner: 'Unpacking and staging…', buttons: [] }],
    ['ready', [meta, available, ['fenro:updater:download-started', release], ['fenro:updater:update-ready', release]],
      { state: 'ready', icon: '✓', tone: 'success', title: 'Update Ready', subtitle: '1.0.0 → v2.0.0 · 1.5 KB', notes,
        buttons: ['Close', 'Restart & Apply'] }],
    ['up to date', [meta, ['fenro:updater:check-started'], ['fenro:updater:no-update']],
      { state: 'up-to-date', icon: '✓', tone: 'success', title: "You're Up to Date", subtitle: 'v1.0.0', buttons: ['Close'] }],
    ['error', [['fenro:updater:check-started'], ['fenro:updater:error', { stage: 'download', message: 'updater: fsync: disk full', provider: 'feed' }]],
      { state: 'error', icon: '!', tone: 'error', title: 'Update Failed', error: 'During download: updater: fsync: disk full',
        buttons: ['Close', 'Try Again'] }],
    ['error without details', [['fenro:updater:error', {}]], { state: 'error', error: 'An unexpected error occurred.' }],
    // Events out of order never move the page back, and an error sticks.
    ['available after downloading', [['fenro:updater:download-started', release], available], { state: 'downloading' }],
    ['ready after an error', [['fenro:updater:error', { stage: 'verify', message: 'bad' }], ['fenro:updater:update-ready', release]],
      { state: 'error', error: 'During verify: bad' }],
    ['progress outside the download', [available, ['fenro:updater:download-progress', { written: 1, total: 2 }],
      ['fenro:updater:download-started', release]], { state: 'downloading', progress: ['Starting download…', ''] }],
  ];
  const page = await openPage();
  for (const [name, events, want] of cases) {
    await page.goto(pageAddress);
    await page.waitForFunction(() => window.__sent.includes('fenro:event:emit:fenro:updater:window:ready'));
    for (const [event, data] of events) await send(page, event, data);
    const seen = await view(page);
    for (const [key, value] of Object.entries(want)) assert.deepEqual(seen[key], value, `${name}: ${key}`);
    assert.equal(await page.evaluate(() => window.__hacked), undefined, name);
  }
  await page.close();
});

test('sends the choices of the buttons', async () => {
  const cases = [
    ['fenro:updater:update-available', 'Skip This Version', 'fenro:updater:user:skip'],
    ['fenro:updater:update-available', 'Remind Me Later', 'fenro:updater:user:remind'],
    ['fenro:updater:update-available', 'Close', 'fenro:updater:user:cancel'],
    ['fenro:updater:update-available', 'Install Update', 'fenro:updater:user:install'],
    ['fenro:updater:download-started', 'Close', 'fenro:updater:user:cancel'],
    ['fenro:updater:update-ready', 'Restart & Apply', 'fenro:updater:user:restart'],
    ['fenro:updater:no-update', 'Close', 'fenro:updater:user:cancel'],
  ];
  const page = await openPage();
  await page.waitForFunction(() => window.__sent.length > 0);
  for (const [state, button, event] of cases) {
    await page.evaluate(() => { window.__sent.length = 0; });
    await send(page, state, release);
    await page.getByRole('button', { name: button, exact: true }).click();
    assert.deepEqual(await sentEvents(page), [event], `${button} in ${state}`);
  }
  await page.close();
});

test('Try Again installs once more and follows the retried download to the end', async () => {
  const page = await openPage();
  await page.waitForFunction(() => window.__sent.length > 0);
  await send(page, 'fenro:updater:update-available', release);
  await send(page, 'fenro:updater:download-started', release);
  await send(page, 'fenro:updater:error', { stage: 'download', message: 'offline' });
  await page.evaluate(() => { window.__sent.length = 0; });
  await page.getByRole('button', { name: 'Try Again' }).click();
  assert.deepEqual(await sentEvents(page), ['fenro:updater:user:install']);
  await send(page, 'fenro:updater:download-started', release);
  assert.equal((await view(page)).state, 'downloading');
  await send(page, 'fenro:updater:verifying', release);
  await send(page, 'fenro:updater:installing', release);
  await send(page, 'fenro:updater:update-ready', release);
  const done = await view(page);
  assert.equal(done.title, 'Update Ready');
  assert.equal(done.subtitle, 'v2.0.0 · 1.5 KB');
  await page.close();
});
