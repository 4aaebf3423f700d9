// The bridge's in-page tabs and link decisions in a real browser, against the service stand-in
// routed inside it.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {eventually, kNonce, launchBrowser, openBridgePage, packetsOf, posted} from './browser_testing.mjs';
import {ServiceDouble} from './service_double.mjs';

const kOrigin = 'http://koravel.test';

const kLinksPage = '<!doctype html><html><head><title>Links</title></head><body><div id="app"><main>' +
    '<a id="foreign" href="https://elsewhere.test/x">foreign</a>' +
    '<a id="mail" href="mailto:someone@koravel.test">mail</a>' +
    '<a id="same" href="/acme/tasks">Tasks</a>' +
    '<a id="blank" href="/acme/tasks" target="_blank">Tasks blank</a>' +
    '<a id="chat" href="/acme/chat">Chat</a>' +
    '<a id="script" href="javascript:void(0)">script</a>' +
    '<a id="download" href="/files/report.pdf" download>download</a>' +
    '</main></div><script>document.addEventListener("click",(e)=>{window.__pageHandled=' +
    '(window.__pageHandled||0)+1;e.preventDefault()})</script></body></html>';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

function makeService(origin) {
  const service = new ServiceDouble(origin);
  service.pages.set('/links', kLinksPage);
  service.pages.set('/team/chat', kLinksPage);
  service.pages.set('/acme/tasks', '<!doctype html><title>Tasks</title><div id="app"><p>tasks</p></div>');
  service.pages.set('/acme/docs', '<!doctype html><title>Docs</title><div id="app"><p>docs</p></div>');
  service.redirects.set('/acme/away', 'https://elsewhere.test/away');
  return service;
}

const bridgePage = (options = {}) => openBridgePage(browser, makeService, {origin: kOrigin, ...options});

// The drawn tabs: title, selected, and whether they can be closed.
function tabs(page) {
  return page.evaluate(() => {
    const root = document.getElementById('koravel-desktop-chrome')?.shadowRoot;
    return [...(root?.querySelectorAll('.tab') ?? [])].map((tab) => ({
      id: Number(tab.dataset.tabId), title: tab.querySelector('.label').textContent,
      selected: tab.getAttribute('aria-selected') === 'true', closable: tab.querySelector('.close') !== null,
    }));
  });
}

const selectedTab = async (page) => (await tabs(page)).find((t) => t.selected)?.id;

async function readyBar(options) {
  const opened = await bridgePage(options);
  await eventually(async () => (await tabs(opened.page)).length === 2, 'the page and the chat tab');
  return opened;
}

test('a tab opens in a frame, takes its page title and closes; tab 0 and the chat tab stay', async () => {
  const {page, errors, close} = await readyBar();
  try {
    assert.deepEqual(await tabs(page), [
      {id: 0, title: 'Koravel', selected: true, closable: false},
      {id: 1, title: 'Chat', selected: false, closable: false},
    ]);
    await page.evaluate((n) => window.__koravelOpenTab(n, '/acme/tasks', false), kNonce);
    await eventually(async () => (await tabs(page)).at(-1)?.title === 'Tasks', 'the frame title');
    assert.equal(await selectedTab(page), 2);
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-koravel-tab-active')), true);
    await page.evaluate((n) => window.__koravelCloseTab('n-wrong', 2), kNonce);
    for (const id of [0, 1]) await page.evaluate(([n, i]) => window.__koravelCloseTab(n, i), [kNonce, id]);
    assert.equal((await tabs(page)).length, 3);
    await page.evaluate((n) => window.__koravelCloseTab(n, 2), kNonce);
    assert.deepEqual((await tabs(page)).map((t) => t.id), [0, 1]);
    assert.equal(await selectedTab(page), 1, 'the last visible tab before the closed one');
    await page.evaluate((n) => window.__koravelOpenTab(n, '/acme/chat', false), kNonce);
    assert.equal(await selectedTab(page), 1, 'the chat address selects the pinned chat tab');
    await page.keyboard.press('Control+1');
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-koravel-tab-active')), false);
    assert.equal(await page.evaluate(() => document.querySelector('#koravel-desktop-chrome')
        .shadowRoot.querySelectorAll('iframe').length), 1);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a tab whose frame ends up on another origin shows its failure panel, which opens the browser',
     async () => {
  const {page, close} = await readyBar();
  try {
    await page.evaluate((n) => window.__koravelOpenTab(n, '/acme/away', false), kNonce);
    const panel = page.locator('#koravel-desktop-chrome .failed');
    await eventually(async () => (await panel.count()) === 1 && (await panel.isVisible()), 'the panel');
    assert.equal(await panel.locator('p').textContent(), 'This page could not be opened in a tab. ');
    await panel.locator('button', {hasText: 'Open in browser'}).click();
    assert.deepEqual((await packetsOf(page, 'external')).map((p) => p.url), [kOrigin + '/acme/away']);
  } finally {
    await close();
  }
});

// [link, how it is clicked, page path, what follows]
const kLinkCases = [
  ['#foreign', {}, '/links', {external: 'https://elsewhere.test/x'}],
  ['#mail', {}, '/links', {external: 'mailto:someone@koravel.test'}],
  ['#same', {}, '/links', {page: true}],
  ['#same', {modifiers: ['Shift']}, '/links', {page: true}],
  ['#same', {button: 'middle'}, '/links', {tab: 'Tasks', selected: false}],
  ['#same', {modifiers: ['Control']}, '/links', {tab: 'Tasks', selected: false}],
  ['#blank', {}, '/links', {tab: 'Tasks', selected: true}],
  ['#chat', {}, '/links', {selectedChat: true}],
  ['#script', {}, '/links', {page: true}],
  ['#download', {}, '/links', {page: true}],
  ['#same', {}, '/team/chat', {tab: 'Tasks', selected: true}],
];

test('link decisions: stay in the page, open a tab, open the chat, or hand to the system browser',
     async () => {
  for (const [link, click, path, expected] of kLinkCases) {
    const what = `${link} ${JSON.stringify(click)} in ${path}`;
    const {page, errors, close} = await readyBar({path});
    try {
      const before = await tabs(page);
      await page.click(link, click);
      if (expected.external) {
        await eventually(async () => (await packetsOf(page, 'external')).length === 1, what);
        assert.equal((await packetsOf(page, 'external'))[0].url, expected.external, what);
      }
      if (expected.tab) {
        await eventually(async () => (await tabs(page)).length === before.length + 1, what);
        const added = (await tabs(page)).at(-1);
        assert.equal(added.title, expected.tab, what);
        assert.equal(added.selected, expected.selected, what);
      } else {
        assert.equal((await tabs(page)).length, before.length, what);
      }
      if (expected.selectedChat) assert.equal(await selectedTab(page), 1, what);
      assert.equal(await page.evaluate(() => window.__pageHandled ?? 0), expected.page ? 1 : 0, what);
      assert.equal(page.url(), kOrigin + path, what);
      if (!expected.external) assert.deepEqual(await packetsOf(page, 'external'), [], what);
      assert.deepEqual(errors, [], what);
    } finally {
      await close();
    }
  }
});

test('a chat link while the service offers no chat does nothing', async () => {
  const {page, close} = await bridgePage({path: '/links', prepare: (s) => {
    s.state.user.currentCompany.chatEnabled = false;
  }});
  try {
    await eventually(async () => (await packetsOf(page, 'session')).length === 1, 'the session');
    assert.deepEqual((await tabs(page)).map((t) => t.id), [0]);
    await page.click('#chat');
    assert.deepEqual((await tabs(page)).map((t) => t.id), [0]);
    assert.equal(page.url(), kOrigin + '/links');
  } finally {
    await close();
  }
});

test('window.open of an address opens a selected tab and returns no window; a call popout opens',
     async () => {
  const {page, close} = await readyBar();
  try {
    assert.equal(await page.evaluate(() => window.open('/acme/docs')), null);
    await eventually(async () => (await tabs(page)).at(-1)?.title === 'Docs', 'the tab');
    assert.equal(await selectedTab(page), 2);
    assert.equal(await page.evaluate(() => window.open('', 'koravel-call-popout-a_1') !== null), true);
    assert.equal(await page.evaluate(() => window.open('', 'some-window')), null);
  } finally {
    await close();
  }
});

test('the keys select and close tabs; the chat tab is skipped while the chat window shows', async () => {
  const {page, close} = await readyBar();
  try {
    await page.evaluate((n) => {
      window.__koravelOpenTab(n, '/acme/tasks', false);
      window.__koravelOpenTab(n, '/acme/docs', false);
    }, kNonce);
    await page.keyboard.press('Control+1');
    await page.keyboard.press('Control+w');
    assert.equal((await tabs(page)).length, 4, 'Ctrl+W on tab 0');
    await page.keyboard.press('Control+9');
    assert.equal(await selectedTab(page), 3);
    await page.keyboard.press('Control+Tab');
    assert.equal(await selectedTab(page), 0, 'Ctrl+Tab wraps around');
    await page.keyboard.press('Control+Shift+Tab');
    assert.equal(await selectedTab(page), 3);
    await page.keyboard.press('Control+2');
    await page.keyboard.press('Control+w');
    assert.equal((await tabs(page)).length, 4, 'Ctrl+W on the pinned chat tab');
    await page.keyboard.press('Control+9');
    await page.keyboard.press('Control+w');
    assert.deepEqual((await tabs(page)).map((t) => t.id), [0, 1, 2]);
    assert.equal(await selectedTab(page), 2, 'the last visible tab before the closed one');

    await page.evaluate((n) => window.__koravelDesktopState(n, {chatVisible: true, unreadChats: 0}), kNonce);
    assert.deepEqual((await tabs(page)).map((t) => t.id), [0, 2]);
    await page.keyboard.press('Control+1');
    await page.keyboard.press('Control+Tab');
    assert.equal(await selectedTab(page), 2, 'Ctrl+Tab skips the hidden chat tab');
  } finally {
    await close();
  }
});

test('the context link is the same-origin link under the last context menu, unless the page took it',
     async () => {
  const {page, close} = await readyBar({path: '/links'});
  try {
    await page.click('#same', {button: 'right'});
    assert.equal(await page.evaluate(() => window.__koravelContextLink('n-wrong')), '');
    assert.equal(await page.evaluate((n) => window.__koravelContextLink(n), kNonce), kOrigin + '/acme/tasks');
    await page.click('#foreign', {button: 'right'});
    assert.equal(await page.evaluate((n) => window.__koravelContextLink(n), kNonce), '');
    await page.evaluate(() => document.addEventListener('contextmenu', (e) => e.preventDefault()));
    await page.click('#same', {button: 'right'});
    assert.equal(await page.evaluate((n) => window.__koravelContextLink(n), kNonce), '');
  } finally {
    await close();
  }
});

test('a tab context menu and the settings button post their menus', async () => {
  const {page, close} = await readyBar();
  try {
    await page.locator('#koravel-desktop-chrome .tab >> nth=1').click({button: 'right', position: {x: 20, y: 10}});
    const [menu] = await packetsOf(page, 'tab-menu');
    assert.equal(menu.path, kOrigin + '/acme/chat');
    assert.equal(menu.tabId, 1);
    assert.equal(menu.pinned, true);
    await page.locator('#koravel-desktop-chrome .settings').click();
    const [app] = await packetsOf(page, 'app-menu');
    assert.equal(app.theme, 'auto');
    const box = await page.locator('#koravel-desktop-chrome .settings').boundingBox();
    assert.deepEqual([app.x, app.y], [Math.round(box.x), Math.round(box.y + box.height)]);
  } finally {
    await close();
  }
});

test('in the chat window a link to open in a tab goes to the client as "open-tab"', async () => {
  const {page, close} = await bridgePage({role: 'chat', path: '/links'});
  try {
    await eventually(async () => (await packetsOf(page, 'session')).length === 1, 'the session');
    assert.equal(await page.locator('#koravel-desktop-chrome').count(), 0);
    await page.click('#same', {modifiers: ['Control']});
    assert.deepEqual((await posted(page)).filter((p) => p.type === 'open-tab'),
                     [{version: 1, nonce: kNonce, type: 'open-tab', path: kOrigin + '/acme/tasks', duplicate: true}]);
  } finally {
    await close();
  }
});

test("history changes reach tab 0's address, and a tab's logout reloads the top page", async () => {
  const {page, service, close} = await readyBar();
  try {
    const address = () => page.evaluate(() => document.querySelector('#koravel-desktop-chrome').shadowRoot
        .querySelector('.tab .label').title);
    await page.evaluate(() => history.pushState({}, '', '/acme/elsewhere'));
    assert.equal(await address(), kOrigin + '/acme/elsewhere');
    await page.evaluate(() => history.replaceState({}, '', '/acme/again'));
    assert.equal(await address(), kOrigin + '/acme/again');

    await page.evaluate((n) => window.__koravelOpenTab(n, '/acme/tasks', false), kNonce);
    await eventually(async () => (await tabs(page)).at(-1)?.title === 'Tasks', 'the tab');
    const frame = page.frames().find((f) => f.url() === kOrigin + '/acme/tasks');
    service.answer('/api/auth/logout', {status: 204, body: ''});
    const reloaded = page.waitForEvent('framenavigated', {predicate: (f) => f === page.mainFrame()});
    // The frame goes with the reload, perhaps before its evaluation answers.
    await frame.evaluate(() => fetch('/api/auth/logout', {method: 'POST'})).catch(() => {});
    await reloaded;
    assert.equal(page.url(), kOrigin + '/acme/again');
  } finally {
    await close();
  }
});
