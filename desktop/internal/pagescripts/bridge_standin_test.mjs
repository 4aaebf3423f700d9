// The bridge script against the Node stand-in of the service over real HTTP and WebSocket: the
// stand-in's own pages, its sign-in cookie, and its control routes to publish and drop.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {control, startService} from '../../../harness/testservice/testing.mjs';

import {bridgeInjection, bundle, documentStartText, eventually, kNonce, kRecorder, launchBrowser,
        packetsOf, pageErrors, statuses} from './browser_testing.mjs';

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

async function signedInPage() {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript({content: kRecorder});
  await page.addInitScript({content: documentStartText(bundle('KORAVEL_DOCUMENT_START_BUNDLE'), service.origin)});
  const errors = pageErrors(page);
  assert.equal((await context.request.post(service.origin + '/api/auth/login')).status(), 200);
  await page.goto(service.origin + '/');
  await page.evaluate(bridgeInjection(bundle('KORAVEL_BRIDGE_BUNDLE'), service.origin, {
    origin: service.origin, nonce: kNonce, role: 'main', notifications: true, chatVisible: false,
    alwaysShowScrollbars: false,
  }));
  return {page, errors, close: () => context.close()};
}

test('signed in at the stand-in: session, snapshot, a notice per publication, statuses on a drop',
     async () => {
  service.reset();
  const {page, errors, close} = await signedInPage();
  try {
    const [snapshot] = await eventually(async () => {
      const found = await packetsOf(page, 'snapshot');
      return found.length > 0 && found;
    }, 'the snapshot');
    const {user, company} = service.workspace;
    assert.equal(snapshot.session, `${user.id}:${company.id}`);
    assert.equal(snapshot.notificationCount, service.workspace.unreadCount());
    assert.deepEqual(await packetsOf(page, 'notice'), []);
    await eventually(async () => (await statuses(page)).includes('Connected'), 'connected');

    const [conversation] = service.workspace.conversations.keys();
    const {message} = await control(service.origin, 'messages', {conversation, senderId: 'someone-else'});
    const {notification} = await control(service.origin, 'notifications', {title: 'Review', body: '<b>due</b>'});
    await eventually(async () => (await packetsOf(page, 'notice')).length === 2, 'the two notices');
    const notices = (await packetsOf(page, 'notice')).map((p) => p.notice);
    assert.deepEqual(notices.map((n) => [n.kind, n.id]).sort(),
                     [['chat', String(message.id)], ['notification', String(notification.id)]].sort());
    assert.equal(notices.find((n) => n.kind === 'notification').body, 'due');

    await control(service.origin, 'drop', {});
    await eventually(async () => (await statuses(page)).includes('Reconnecting · checking for updates'),
                     'the drop');
    const connected = (await statuses(page)).filter((s) => s === 'Connected').length;
    await eventually(async () => (await statuses(page)).filter((s) => s === 'Connected').length > connected,
                     'connected again');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});
