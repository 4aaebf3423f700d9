// The bridge script's session, unread feed and real-time connection in a real browser, against the
// service stand-in routed inside it, asserting the packets the script posts.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {eventually, kNonce, launchBrowser, openBridgePage, packetsOf, posted,
        statuses} from './browser_testing.mjs';
import {ServiceDouble} from './service_double.mjs';

const kOrigin = 'http://koravel.test';
const kSession = 'u1:c1';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const bridgePage = (options = {}) =>
  openBridgePage(browser, (origin) => new ServiceDouble(origin), {origin: kOrigin, ...options});

const snapshots = (page) => packetsOf(page, 'snapshot');
const notices = async (page) => (await packetsOf(page, 'notice')).map((p) => p.notice);

test('a signed-in main window posts ready, the session and a snapshot without the notices that existed',
     async () => {
  const {page, service, errors, close} = await bridgePage();
  try {
    await eventually(async () => (await snapshots(page)).length === 1, 'the snapshot');
    // The connection's status may come before or after the snapshot.
    const packets = (await posted(page)).filter((p) => p.type !== 'session-cookie-changed' && p.type !== 'status');
    assert.deepEqual(packets.slice(0, 3), [
      {version: 1, nonce: kNonce, type: 'ready'},
      {version: 1, nonce: kNonce, type: 'session', session: kSession, chatPath: '/acme/chat',
       companyName: 'Acme', companyPath: '/acme'},
      {version: 1, nonce: kNonce, type: 'snapshot', session: kSession, chats: ['direct:u2'],
       notificationCount: 1},
    ]);
    assert.deepEqual(await notices(page), []);
    // Only the unread conversation's messages are read (again at each check the connection starts).
    assert.ok(service.requested('/api/chat/direct-conversations/d1/messages?limit=100') >= 1);
    assert.equal(service.requested('/api/chat/projects/p1/messages?limit=100'), 0);
    await eventually(() => service.channels.size === 4, 'the four subscriptions');
    assert.deepEqual([...service.channels].sort(), [
      'chat:direct.d1', 'chat:inbox.u1', 'chat:project.p1',
      'private:notification.user.' + Buffer.from('u1').toString('base64url'),
    ].sort());
    await eventually(async () => (await statuses(page)).includes('Connected'), 'Connected');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

// The page functions the client calls, as it calls them.
const tick = (page, nonce, force) => page.evaluate(([n, f]) => window.__koravelTick(n, f), [nonce, force]);

// Signed in and settled: the first load, and the load the connection's connected event starts.
async function signedIn(options) {
  const opened = await bridgePage(options);
  await eventually(() => opened.service.channels.size === 4, 'the subscriptions');
  await eventually(async () => (await snapshots(opened.page)).length === 2, 'the two snapshots');
  return opened;
}

test('each new message or notification is posted once, even when the next snapshot meets it again',
     async () => {
  const {page, service, errors, close} = await signedIn();
  try {
    const longBody = '<b>' + 'x'.repeat(150) + '</b><i>' + 'y'.repeat(150) + '</i>';
    const publications = [
      ['chat:direct.d1', {type: 'chat.message', message: {id: 'm2', senderId: 'u2'}}],
      ['chat:direct.d1', {type: 'chat.message', message: {id: 'm2', senderId: 'u2'}}],
      ['chat:direct.d1', {type: 'chat.message', message: {id: 'm3', senderId: 'u1'}}],
      ['chat:direct.d1', {type: 'chat.message', message: {id: 'm4', senderId: 'u2', silent: true}}],
      ['chat:direct.d1', {type: 'chat.message', silent: true, message: {id: 'm5', senderId: 'u2'}}],
      ['chat:project.p1', {type: 'chat.message', message: {id: 'same', sender: {id: 'u3'}}}],
      ['private:notification.user.dTE', {notification: {id: 'same', title: 'Task', body: longBody,
                                                        linkUrl: '/t/1'}}],
      ['private:notification.user.dTE', {notification: {id: 'same', title: 'Task again'}}],
      ['private:notification.user.dTE', {notification: {id: 'read', readAt: '2026-01-01'}}],
    ];
    for (const [channel, data] of publications) service.publish(channel, data);
    const expected = [
      {id: 'm2', kind: 'chat', title: 'Bea', body: 'New chat message', path: '/acme/chat',
       conversation: 'direct:u2'},
      {id: 'same', kind: 'chat', title: 'Launch', body: 'New chat message', path: '/acme/chat',
       conversation: 'project:p1'},
      {id: 'same', kind: 'notification', title: 'Task', body: ('x'.repeat(150) + 'y'.repeat(150)).slice(0, 240),
       path: '/t/1', conversation: ''},
    ];
    await eventually(async () => (await notices(page)).length === expected.length, 'the notices');
    // The service now lists what arrived; the next complete load meets it as seen.
    service.state.messages['/api/chat/direct-conversations/d1/messages'].unshift(
        {id: 'm2', senderId: 'u2', createdAt: new Date().toISOString()});
    service.state.notifications.unshift({id: 'same', title: 'Task', createdAt: new Date().toISOString()});
    await tick(page, kNonce, true);
    await eventually(async () => (await snapshots(page)).length === 3, 'the next snapshot');
    assert.deepEqual(await notices(page), expected);
    for (const notice of await packetsOf(page, 'notice')) assert.equal(notice.session, kSession);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a tick with a wrong nonce does nothing, the right nonce runs a session check', async () => {
  const {page, service, close} = await signedIn();
  try {
    const before = service.requested('/api/auth/me');
    await tick(page, 'n-another-run', true);
    await tick(page, kNonce, false);
    await eventually(() => service.requested('/api/auth/me') > before, 'the check of the right tick');
    await eventually(async () => (await snapshots(page)).length === 3, 'its snapshot');
    assert.equal(service.requested('/api/auth/me'), before + 1);
  } finally {
    await close();
  }
});

test('after sign-out the session is empty and nothing more is posted for the old session', async () => {
  const {page, service, errors, close} = await signedIn();
  try {
    service.state.user = null;
    await tick(page, kNonce, true);
    await eventually(async () => (await statuses(page)).includes('Sign in to Koravel'), 'signed out');
    const sessions = await packetsOf(page, 'session');
    assert.deepEqual(sessions.at(-1), {version: 1, nonce: kNonce, type: 'session', session: '',
                                       chatPath: '', companyName: '', companyPath: ''});
    await eventually(() => service.socketsClosed === 1, 'the real-time connection dropped');
    const count = (await posted(page)).length;
    service.publish('private:notification.user.dTE', {notification: {id: 'late'}});
    await tick(page, kNonce, false);
    await eventually(async () => (await statuses(page)).filter((s) => s === 'Sign in to Koravel').length === 2,
                     'the next check');
    assert.deepEqual((await posted(page)).slice(count).map((p) => p.type).filter((t) => t !== 'session-cookie-changed'),
                     ['session', 'status']);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test("the page's own logout signs out even when answered with 401", async () => {
  const {page, service, close} = await signedIn();
  try {
    service.answer('/api/auth/logout', {status: 401});
    await page.evaluate(() => fetch('/api/auth/logout', {method: 'POST'}));
    await eventually(async () => (await packetsOf(page, 'session')).some((p) => p.session === ''),
                     'the empty session');
    // The service still knows the user, so the check after it signs in again.
    await eventually(async () => (await packetsOf(page, 'session')).at(-1).session === kSession,
                     'signed in again');
  } finally {
    await close();
  }
});

test('the real-time statuses: connected, a dropped connection, a refused subscription, an error',
     async () => {
  const dropped = await bridgePage({prepare: (s) => s.refusedChannels.add('chat:project.p1')});
  try {
    const {page, service} = dropped;
    await eventually(async () => (await statuses(page)).includes('Some updates delayed · checking for updates'),
                     'the refused subscription');
    service.refusedChannels.clear();
    service.drop();
    await eventually(async () => (await statuses(page)).includes('Reconnecting · checking for updates'),
                     'the drop');
    const connected = (await statuses(page)).filter((s) => s === 'Connected').length;
    await eventually(async () => (await statuses(page)).filter((s) => s === 'Connected').length > connected,
                     'connected again');
    assert.deepEqual(dropped.errors, []);
  } finally {
    await dropped.close();
  }
  // An end the protocol client will not retry: the next check connects anew.
  const ended = await signedIn();
  try {
    const {page, service} = ended;
    const statusesBefore = (await statuses(page)).length;
    service.disconnect();
    await eventually(async () => (await statuses(page)).slice(statusesBefore).includes('Reconnecting · checking for updates'),
                     'the end');
    await tick(page, kNonce, false);
    await eventually(() => service.socketsOpened === 2, 'a new connection');
    await eventually(async () => (await statuses(page)).slice(statusesBefore).includes('Connected'), 'connected anew');
    assert.deepEqual(ended.errors, []);
  } finally {
    await ended.close();
  }
  const refused = await bridgePage({prepare: (s) => {
    s.refuseSockets = true;
  }});
  try {
    await eventually(async () => (await statuses(refused.page)).includes('Realtime unavailable · checking for updates'),
                     'the error');
    await eventually(async () => (await statuses(refused.page)).includes('Connected · checking for updates'),
                     'the snapshot without a connection');
    assert.deepEqual(refused.errors, []);
  } finally {
    await refused.close();
  }
});

test('a real-time address with user information or plain ws: off a plain-http server is refused',
     async () => {
  const cases = [
    {origin: kOrigin, url: 'wss://user:secret@koravel.test/connection/websocket'},
    {origin: kOrigin, url: 'ws://elsewhere.test/connection/websocket'},
    {origin: 'https://koravel.test', url: 'ws://koravel.test/connection/websocket'},
    {origin: kOrigin, url: 'javascript:alert(1)'},
  ];
  for (const {origin, url} of cases) {
    const {page, service, errors, close} = await bridgePage({origin, prepare: (s) => {
      s.state.settings.realtime.websocketUrl = url;
    }});
    try {
      await eventually(async () => (await statuses(page)).includes('Connected · checking for updates'),
                       `the snapshot with ${url}`);
      assert.equal(service.socketsOpened, 0, url);
      assert.deepEqual(errors, [], url);
    } finally {
      await close();
    }
  }
  // A connection made before is dropped once the address is refused.
  const {page, service, close} = await signedIn();
  try {
    service.state.settings.realtime.websocketUrl = 'wss://user@koravel.test/connection/websocket';
    await tick(page, kNonce, true);
    await eventually(() => service.socketsClosed === 1, 'the connection dropped');
  } finally {
    await close();
  }
});

test('the chat window posts only "ready" and "session"', async () => {
  const {page, service, errors, close} = await bridgePage({role: 'chat'});
  try {
    await eventually(async () => (await packetsOf(page, 'session')).length === 1, 'the session');
    await tick(page, kNonce, false);
    await eventually(async () => (await packetsOf(page, 'session')).length === 2, 'the next session');
    const types = new Set((await posted(page)).map((p) => p.type));
    types.delete('session-cookie-changed');
    assert.deepEqual([...types].sort(), ['ready', 'session']);
    assert.equal(service.requested('/api/settings'), 0);
    assert.equal(service.socketsOpened, 0);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

// One service answer broken at a time; the script reports the status the failure calls for.
test('bad answers from the service end in the statuses they call for and never throw into the page',
     async () => {
  const cases = [
    {path: '/api/auth/me', answer: {body: '{"user":'}, status: 'Offline · retrying automatically'},
    {path: '/api/auth/me', answer: {status: 500}, status: 'Offline · retrying automatically'},
    {path: '/api/auth/me', answer: {status: 401}, status: 'Sign in to Koravel'},
    {path: '/api/auth/me', answer: {status: 403}, status: 'Sign in to Koravel'},
    {path: '/api/auth/me', answer: {body: '{"user":{"id":{"nested":1}}}'}, status: 'Sign in to Koravel'},
    {path: '/api/auth/me', answer: {body: '[1,2]'}, status: 'Sign in to Koravel'},
    {path: '/api/settings', answer: {status: 401}, status: 'Offline · retrying automatically'},
    {path: '/api/chat/bootstrap', answer: {status: 403}, status: 'Access denied · some updates unavailable'},
    {path: '/api/notifications/unread-count', answer: {body: 'not json'}, status: 'Offline · retrying automatically'},
  ];
  for (const {path, answer, status} of cases) {
    const {page, errors, close} = await bridgePage({prepare: (s) => s.answer(path, answer)});
    const what = `${path} ${JSON.stringify(answer)}`;
    try {
      await eventually(async () => (await statuses(page)).includes(status), what);
      assert.deepEqual(await snapshots(page), [], what);
      assert.deepEqual(errors, [], what);
    } finally {
      await close();
    }
  }
});

test('answers of the wrong shape count as empty: the snapshot still comes', async () => {
  const {page, errors, close} = await bridgePage({prepare: (s) => {
    s.answer('/api/chat/bootstrap', {body: JSON.stringify({users: {id: 1}, projectChannels: [null, 5, 'x',
      {id: 'p9', unread: 'yes', channel: 7}], directInboxChannel: ['a']})});
    s.answer('/api/notifications', {body: JSON.stringify({items: 'x', hasMore: true, nextOffset: '5'})});
    s.answer('/api/notifications/unread-count', {body: JSON.stringify({unreadCount: '7'})});
    s.answer('/api/settings', {body: JSON.stringify({realtime: {enabled: 'yes', websocketUrl: 5}})});
  }});
  try {
    await eventually(async () => (await snapshots(page)).length === 1, 'the snapshot');
    const [snapshot] = await snapshots(page);
    assert.deepEqual(snapshot.chats, []);
    assert.equal(snapshot.notificationCount, 0);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a route that never answers gives up after 15 seconds and the next check works', async () => {
  const {page, service, errors, close} = await bridgePage({
    clock: true, prepare: (s) => s.answer('/api/settings', {hang: true}),
  });
  try {
    await eventually(async () => (await packetsOf(page, 'session')).length === 1, 'the session');
    await eventually(() => service.requested('/api/settings') === 1, 'the hanging request');
    // Only the request already made hangs: a check the page's focus or online events queue behind
    // it must not hang on the fake clock too.
    service.overrides.clear();
    await page.clock.runFor(14000);
    assert.deepEqual(await statuses(page), []);
    await page.clock.runFor(1500);
    await eventually(async () => (await statuses(page)).includes('Offline · retrying automatically'),
                     'the time-out');
    await tick(page, kNonce, false);
    await eventually(async () => (await snapshots(page)).length >= 1, 'the snapshot after it');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a flood of publications posts every new notice once and the script keeps working', async () => {
  const {page, service, errors, close} = await signedIn();
  try {
    const flood = 1000;
    for (let i = 0; i < flood; i += 1) {
      service.publish('private:notification.user.dTE', {notification: {id: 'f' + (i % 800)}});
      if (i % 10 === 0) service.publish('chat:inbox.u1', {type: 'chat.direct.message', messageId: 'd' + i,
                                                        user: {id: 'u2', conversationId: 'd1'}});
    }
    await eventually(async () => (await notices(page)).length === 800 + flood / 10, 'the notices', 20000);
    const snapshotsBefore = (await snapshots(page)).length;
    await tick(page, kNonce, true);
    await eventually(async () => (await snapshots(page)).length > snapshotsBefore, 'a snapshot after it', 20000);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('walks stop at the first page that holds a seen item, and after 50 pages at most', async () => {
  const {page, service, close} = await signedIn();
  try {
    const now = Date.now();
    const fresh = (prefix, count) => Array.from({length: count}, (_, i) => ({
      id: prefix + i, senderId: 'u2', createdAt: new Date(now + 60000).toISOString(),
    }));
    // 250 new notifications before the seen one: three pages, the third meets "n1".
    service.state.notifications = [...fresh('new', 250), ...service.state.notifications];
    // 6000 new messages: more pages than a walk may take.
    service.state.messages['/api/chat/direct-conversations/d1/messages'] = fresh('msg', 6000);
    const requestsBefore = service.requests.length;
    await tick(page, kNonce, true);
    await eventually(async () => (await snapshots(page)).length === 3, 'the snapshot', 30000);
    // A check the connection started may still read a first page; later pages are the tick's.
    const made = service.requests.slice(requestsBefore);
    assert.deepEqual(made.filter((r) => r.startsWith('/api/notifications?limit=100&offset=')),
                     ['/api/notifications?limit=100&offset=100', '/api/notifications?limit=100&offset=200']);
    assert.equal(made.filter((r) => r.startsWith('/api/chat/direct-conversations/d1/messages?limit=100&before=')).length,
                 49);
    const posted = await notices(page);
    assert.equal(posted.filter((n) => n.kind === 'notification').length, 250);
    assert.equal(posted.filter((n) => n.kind === 'chat').length, 5000);
  } finally {
    await close();
  }
});

test('the main window keeps the detached-chat marker while signed in and removes it at sign-out',
     async () => {
  const {page, service, close} = await signedIn();
  const kKey = 'koravel.chat.detached.c1.u1';
  const marker = () => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), kKey);
  try {
    const kept = await marker();
    assert.equal(kept.ownerId, 'koravel-desktop');
    // A day; the document-start script's guard of marker writes reads the clock a moment later.
    const lifetime = kept.expiresAt - kept.updatedAt;
    assert.ok(lifetime >= 86400000 && lifetime < 86400000 + 1000, JSON.stringify(kept));
    // Another document of the origin removes it: the main window writes it again.
    const other = await page.context().newPage();
    await service.attach(other);
    await other.goto(kOrigin + '/acme/chat');
    await other.evaluate((k) => localStorage.removeItem(k), kKey);
    await eventually(async () => (await marker()) !== null, 'written again');
    service.state.user = null;
    await tick(page, kNonce, true);
    await eventually(async () => (await marker()) === null, 'removed at sign-out');
  } finally {
    await close();
  }
});

test('preferences and the desktop state reach the page only with the run nonce', async () => {
  const {page, close} = await signedIn();
  const thumb = () => page.evaluate(() => document.querySelector('style[data-koravel-scrollbars]').textContent
      .match(/^\*\{[^}]*--koravel-scrollbar-thumb:([^;}]+)/)[1]);
  const dot = () => page.evaluate(() => document.querySelector('#koravel-desktop-chrome').shadowRoot
      .querySelector('.tab .dot, .tab .badge')?.getAttribute('aria-label') ?? null);
  try {
    assert.equal(await thumb(), 'transparent');
    await page.evaluate(() => window.__koravelPreferences('n-wrong', {alwaysShowScrollbars: true}));
    assert.equal(await thumb(), 'transparent');
    await page.evaluate((n) => window.__koravelPreferences(n, {alwaysShowScrollbars: true}), kNonce);
    assert.equal(await thumb(), 'var(--text-muted,var(--muted,#7a869a))');
    await page.evaluate((n) => window.__koravelDesktopState(n, {unreadNotifications: 3, unreadChats: 0}), kNonce);
    assert.equal(await dot(), '3 unread');
  } finally {
    await close();
  }
});

test('a real-time event arriving during a load makes the load repeat before its snapshot', async () => {
  const {page, service, close} = await signedIn();
  try {
    const snapshotsBefore = (await snapshots(page)).length;
    let published = false;
    let publishedAt = 0;
    // The message page of the load is answered only once the event has reached the page.
    service.onRequest = async (path) => {
      if (!path.startsWith('/api/chat/direct-conversations/d1/messages') || published) return;
      published = true;
      publishedAt = service.requests.length;
      service.publish('private:notification.user.dTE', {notification: {id: 'during'}});
      await eventually(async () => (await notices(page)).length === 1, 'the notice');
    };
    await tick(page, kNonce, false);
    await eventually(async () => (await snapshots(page)).length > snapshotsBefore, 'the snapshot');
    // The snapshot is of a check that started after the event.
    assert.ok(service.requests.slice(publishedAt).includes('/api/auth/me'));
    assert.deepEqual((await notices(page)).map((n) => n.id), ['during']);
  } finally {
    await close();
  }
});
