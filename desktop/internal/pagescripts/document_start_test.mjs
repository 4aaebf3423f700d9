// The document-start script in a real browser: every document of the service's origin gets it
// before its own scripts, as the client registers it for its windows.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {bundle, documentStartText, eventually, installStoppedClock, kRecorder, launchBrowser,
        packetsOf, pageErrors, posted} from './browser_testing.mjs';
import {ServiceDouble} from './service_double.mjs';

const kOrigin = 'http://koravel.test';
const kScript = bundle('KORAVEL_DOCUMENT_START_BUNDLE');
// Keeps each closed shadow root reachable for the test (the overlay's).
const kShadowProbe = 'const attach=Element.prototype.attachShadow;Element.prototype.attachShadow=' +
    'function(o){const r=attach.call(this,o);this.__testRoot=r;return r};';
const kConversationPage = '<!doctype html><title>Chat</title><div id="app"><div class="chat-app-mode">' +
    '<div id="one" class="chat-conversation-window chat-app-active">one</div>' +
    '<div id="two" class="chat-conversation-window">two</div></div>' +
    '<div id="dock" class="chat-dock">dock</div><div id="app-dock" class="chat-dock chat-app-mode">app</div></div>';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

async function startPage({path = '/app', clock = false, scrollbarsAlways = false, prepare = () => {}} = {}) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const service = new ServiceDouble(kOrigin);
  service.pages.set('/acme/chat', kConversationPage);
  service.pages.set('/blank', '<!doctype html><title>Blank</title><div id="app"></div>');
  prepare(service);
  await service.attach(page);
  if (clock) await installStoppedClock(page);
  await page.addInitScript({content: kRecorder + kShadowProbe});
  await page.addInitScript({content: documentStartText(kScript, kOrigin, scrollbarsAlways)});
  const errors = pageErrors(page);
  await page.goto(path.startsWith('http') ? path : kOrigin + path);
  return {page, service, errors, close: () => context.close()};
}

const overlayText = (page) => page.evaluate(() => {
  const host = document.querySelector('koravel-desktop-loading');
  if (!host) return null;
  const root = host.__testRoot;
  return {status: root.querySelector('[role=status]').textContent, reload: !root.querySelector('button').hidden};
});

test('a document on another origin is left untouched, and a second set-up installs nothing twice',
     async () => {
  const foreign = await startPage({path: 'https://elsewhere.test/page'});
  try {
    assert.deepEqual(await foreign.page.evaluate(() => [
      window.__koravelEarly, document.querySelectorAll('style').length, String(window.fetch).includes('[native code]'),
    ]), [undefined, 0, true]);
  } finally {
    await foreign.close();
  }
  const {page, close} = await startPage({path: '/acme/chat'});
  try {
    await page.evaluate(documentStartText(kScript, kOrigin));
    await page.evaluate(() => fetch('/api/anything'));
    await eventually(async () => (await packetsOf(page, 'session-cookie-changed')).length >= 1, 'the report');
    assert.deepEqual(await page.evaluate(() => [
      document.querySelectorAll('style[data-koravel-scrollbars]').length,
      document.querySelectorAll('#koravel-desktop-early').length,
    ]), [1, 1]);
    assert.equal((await packetsOf(page, 'session-cookie-changed')).length, 1);
  } finally {
    await close();
  }
});

test('the loading overlay covers the page until #app has a child', async () => {
  const {page, close} = await startPage();
  try {
    await eventually(() => page.evaluate(() => document.querySelector('#app main') !== null), 'the drawn app');
    await eventually(async () => (await overlayText(page)) === null, 'the overlay gone');
  } finally {
    await close();
  }
});

test('after 12 seconds the overlay says the workspace is slow and offers a reload', async () => {
  const {page, close} = await startPage({path: '/blank', clock: true});
  try {
    await page.clock.runFor(11000);
    assert.deepEqual(await overlayText(page), {status: 'Loading your workspace…', reload: false});
    await page.clock.runFor(1500);
    assert.deepEqual(await overlayText(page),
                     {status: 'Your workspace is taking longer to respond.', reload: true});
  } finally {
    await close();
  }
});

// [method, path, status, the packets a same-origin response posts]
const kResponses = [
  ['GET', '/api/anything', 500, ['session-cookie-changed']],
  ['PATCH', '/api/users/7', 204, ['session-cookie-changed', 'user-preferences-changed']],
  ['put', '/api/users/7/', 200, ['session-cookie-changed', 'user-preferences-changed']],
  ['PATCH', '/api/users/8', 400, ['session-cookie-changed']],
  ['POST', '/api/users/9', 200, ['session-cookie-changed']],
  ['PATCH', '/api/users/7/avatar', 200, ['session-cookie-changed']],
  ['GET', 'https://elsewhere.test/api/users/7', 200, []],
];

test('responses report a possibly renewed cookie and changed preferences, by fetch and by XHR', async () => {
  const {page, service, close} = await startPage({path: '/blank'});
  try {
    for (const [method, path, status] of kResponses) if (!path.startsWith('http')) service.answer(path, {status});
    for (const way of ['fetch', 'xhr']) {
      for (const [method, path, , expected] of kResponses) {
        const what = `${way} ${method} ${path}`;
        await page.evaluate(() => {
          window.__posted = [];
        });
        await page.evaluate(([w, m, p]) => (w === 'fetch'
            ? fetch(p, {method: m}).catch(() => {})
            : new Promise((resolve) => {
              const xhr = new XMLHttpRequest();
              xhr.open(m, p);
              xhr.addEventListener('loadend', resolve);
              xhr.send();
            })), [way, method, path]);
        // The report runs after the page's own continuation; a marker fetch comes after it.
        await page.evaluate(() => fetch('/api/marker'));
        await eventually(async () => (await posted(page)).length >= expected.length + 1, what);
        assert.deepEqual((await posted(page)).map((p) => p.type).slice(0, -1), expected, what);
      }
    }
  } finally {
    await close();
  }
});

test('a detached-chat marker the page writes is kept for at least 24 hours', async () => {
  const {page, close} = await startPage({path: '/blank'});
  try {
    const [now, stored] = await page.evaluate(() => {
      const t = Date.now();
      const write = (key, value) => {
        localStorage.setItem(key, value);
        return localStorage.getItem(key);
      };
      return [t, [
        JSON.parse(write('koravel.chat.detached.c1.u1', JSON.stringify({ownerId: 'page', expiresAt: t + 60000}))),
        write('koravel.chat.detached.c1.u2', 'not json'),
        JSON.parse(write('koravel.chat.detached.c1.u3', JSON.stringify({expiresAt: t + 60000}))),
        JSON.parse(write('other.key', JSON.stringify({ownerId: 'page', expiresAt: t + 60000}))),
      ]];
    });
    assert.ok(stored[0].expiresAt >= now + 86400000, JSON.stringify(stored[0]));
    assert.equal(stored[0].ownerId, 'page');
    assert.equal(stored[1], 'not json');
    assert.equal(stored[2].expiresAt, now + 60000);
    assert.equal(stored[3].expiresAt, now + 60000);
  } finally {
    await close();
  }
});

test('the early style hides the chat dock but not the chat app; scrollbars mark a scrolling element',
     async () => {
  const {page, close} = await startPage({path: '/acme/chat'});
  try {
    assert.deepEqual(await page.evaluate(() => ['dock', 'app-dock'].map(
        (id) => getComputedStyle(document.getElementById(id)).display)), ['none', 'block']);
    await page.evaluate(() => {
      document.body.style.height = '5000px';
      window.scrollTo(0, 100);
    });
    await eventually(() => page.evaluate(() => document.documentElement.hasAttribute('data-koravel-scrolling')),
                     'marked as scrolling');
    await eventually(() => page.evaluate(() => !document.documentElement.hasAttribute('data-koravel-scrolling')),
                     'unmarked after its last scroll');
  } finally {
    await close();
  }
});

// Sends a mark-read request from the page; resolves with "sent" or the rejection's name and message.
const markRead = (page, id) => page.evaluate((i) => {
  window.__marks = window.__marks ?? {};
  window.__marks[i] = 'waiting';
  fetch('/api/chat/direct/' + i + '/read', {method: 'POST'}).then(
      () => (window.__marks[i] = 'sent'), (e) => (window.__marks[i] = e.name + ': ' + e.message));
}, id);
const mark = (page, id) => page.evaluate((i) => window.__marks[i], id);
const kRefused = 'AbortError: Conversation is not being viewed';

test('a mark-read request waits while its conversation is not viewed, and is refused when it changed',
     async () => {
  const {page, service, errors, close} = await startPage({path: '/acme/chat'});
  try {
    const hide = (hidden) => page.evaluate((h) => {
      document.getElementById('one').style.display = h ? 'none' : '';
    }, hidden);
    await markRead(page, 'a');
    await eventually(async () => (await mark(page, 'a')) === 'sent', 'sent while viewed');

    await hide(true);
    await markRead(page, 'b');
    assert.equal(await mark(page, 'b'), 'waiting');
    assert.equal(service.requested('/api/chat/direct/b/read'), 0);
    await hide(false);
    await eventually(async () => (await mark(page, 'b')) === 'sent', 'sent once viewed again');

    await hide(true);
    await markRead(page, 'c');
    await page.evaluate(() => {
      document.getElementById('one').classList.remove('chat-app-active');
      document.getElementById('two').classList.add('chat-app-active');
    });
    await eventually(async () => (await mark(page, 'c')) === kRefused, 'refused for another conversation');
    assert.equal(service.requested('/api/chat/direct/c/read'), 0);

    await page.evaluate(() => {
      document.getElementById('two').style.display = 'none';
    });
    for (let i = 1; i <= 33; i += 1) await markRead(page, 'p' + i);
    await eventually(async () => (await mark(page, 'p1')) === kRefused, 'the 33rd cancels the first');
    assert.equal(await mark(page, 'p2'), 'waiting');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a parked XHR mark-read aborts with its events, and a sign-in request cancels the parked ones',
     async () => {
  const {page, close} = await startPage({path: '/acme/chat'});
  try {
    await page.evaluate(() => {
      document.getElementById('one').style.display = 'none';
    });
    const events = await page.evaluate(() => new Promise((resolve) => {
      const seen = [];
      const xhr = new XMLHttpRequest();
      xhr.open('POST', '/api/chat/groups/g1/read');
      for (const type of ['abort', 'loadend']) xhr.addEventListener(type, () => seen.push(type));
      xhr.send();
      xhr.abort();
      setTimeout(() => resolve(seen), 0);
    }));
    assert.deepEqual(events, ['abort', 'loadend']);
    await markRead(page, 'q');
    await page.evaluate(() => fetch('/api/auth/switch', {method: 'POST'}));
    await eventually(async () => (await mark(page, 'q')) === kRefused, 'cancelled by the sign-in request');
  } finally {
    await close();
  }
});

test("the appearance sync writes the saved theme and language into the page's user", async () => {
  // [the service's answer, what the page's user then holds]
  const cases = [
    [{themePreference: 'dark', languagePreference: 'de-AT'}, {themePreference: 'dark', languagePreference: 'de-AT'}],
    [{themePreference: 'purple', languagePreference: 'not a tag!'}, {themePreference: 'light', languagePreference: 'en'}],
  ];
  for (const [answer, expected] of cases) {
    const {page, service, close} = await startPage({path: '/blank'});
    try {
      service.state.user = {id: 'u1', ...answer};
      await page.evaluate(() => {
        const user = {id: 'u1', themePreference: 'light', languagePreference: 'en'};
        window.__user = user;
        document.getElementById('app').__vue_app__ = {config: {globalProperties: {$pinia: {state: {value: {auth: {user}}}}}}};
        window.__koravelAppearanceSync.refresh();
      });
      await eventually(() => service.requested('/api/auth/me') === 1, 'the request');
      await eventually(async () => JSON.stringify(await page.evaluate(() => window.__user)) ===
                           JSON.stringify({id: 'u1', ...expected}), JSON.stringify(answer));
    } finally {
      await close();
    }
  }
});
