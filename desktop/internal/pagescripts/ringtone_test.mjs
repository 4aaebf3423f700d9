// The ringtone guard across two windows of one profile, against the Node stand-in, which serves the
// service's ringtone: only one window rings at a time, and a muted ringtone takes no turn.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {ringtonePath} from '../../../harness/testservice/pages.mjs';
import {startService} from '../../../harness/testservice/testing.mjs';

import {bundle, documentStartText, eventually, kRecorder, launchBrowser, pageErrors} from './browser_testing.mjs';

let browser;
let service;
before(async () => {
  browser = await launchBrowser();
  service = await startService();
});
after(async () => {
  await browser?.close();
  await service?.close();
});

async function window(context) {
  const page = await context.newPage();
  await page.addInitScript({content: kRecorder});
  await page.addInitScript({content: documentStartText(bundle('KORAVEL_DOCUMENT_START_BUNDLE'), service.origin)});
  const errors = pageErrors(page);
  await page.goto(service.origin + '/');
  await page.evaluate((path) => {
    window.__rings = 0;
    window.addEventListener('koravel:desktop-call-ring', () => (window.__rings += 1));
    window.__ringtone = new Audio(path);
    // The stand-in's ringtone is one second long; a call rings until it is answered.
    window.__ringtone.loop = true;
    window.__play = (muted) => {
      window.__ringtone.muted = muted;
      window.__started = 'waiting';
      window.__ringtone.play().then(() => (window.__started = 'started'), (e) => (window.__started = String(e)));
    };
  }, ringtonePath);
  return {page, errors};
}

const state = (page) => page.evaluate(() => ({started: window.__started, rings: window.__rings}));
const held = (page) => page.evaluate(async () => (await navigator.locks.query()).held.map((l) => l.name));

test('a ringtone waits for the other window to stop ringing; a muted one plays at once', async () => {
  const context = await browser.newContext();
  try {
    const first = await window(context);
    const second = await window(context);
    // A click lets the page play sound.
    await first.page.click('body');
    await first.page.evaluate(() => window.__play(false));
    await eventually(async () => (await state(first.page)).started === 'started', 'the first rings');
    assert.deepEqual(await held(first.page), ['koravel-desktop:call-ringtone']);
    assert.equal((await state(first.page)).rings, 1);

    await second.page.click('body');
    await second.page.evaluate(() => window.__play(false));
    await eventually(async () => (await second.page.evaluate(async () => (await navigator.locks.query()).pending.length)) === 1,
                     'the second waits for the lock');
    assert.deepEqual(await state(second.page), {started: 'waiting', rings: 0});

    await first.page.evaluate(() => window.__ringtone.pause());
    await eventually(async () => (await state(second.page)).started === 'started', 'the second rings');
    assert.equal((await state(second.page)).rings, 1);

    await first.page.evaluate(() => window.__play(true));
    await eventually(async () => (await state(first.page)).started === 'started', 'the muted one plays');
    assert.equal((await state(first.page)).rings, 1, 'a muted ringtone takes no turn');
    assert.deepEqual(first.errors, []);
    assert.deepEqual(second.errors, []);
  } finally {
    await context.close();
  }
});
