// The settings page's setup script against a small stand-in of the page's elements: it fills the
// form from the settings object and posts the form to the client as bridge packets.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

// The script as the program carries it: bundled with the page scripts' scrollbar styling.
const setupPath = process.env.KORAVEL_SETTINGS_SETUP_BUNDLE;
assert.ok(setupPath, 'KORAVEL_SETTINGS_SETUP_BUNDLE names the bundled setup script (ctest sets it)');
const setup = fs.readFileSync(setupPath, 'utf8');

class element {
  constructor(id) {
    this.id = id;
    this.value = '';
    this.checked = false;
    this.hidden = false;
    this.disabled = false;
    this.textContent = '';
    this.attributes = {};
    this.listeners = {};
    this.children = [];
  }
  setAttribute(name, value) {
    this.attributes[name] = String(value);
  }
  removeAttribute(name) {
    delete this.attributes[name];
  }
  appendChild(child) {
    if (child.parentNode) child.parentNode.children.splice(child.parentNode.children.indexOf(child), 1);
    this.children.push(child);
    child.parentNode = this;
    return child;
  }
  remove() {
    if (!this.parentNode) return;
    this.parentNode.children.splice(this.parentNode.children.indexOf(this), 1);
    this.parentNode = null;
  }
  addEventListener(type, fn) {
    (this.listeners[type] = this.listeners[type] || []).push(fn);
  }
  fire(type, event = {}) {
    for (const fn of this.listeners[type] || []) fn(Object.assign({ preventDefault() {} }, event));
  }
}

const ids = ['settings', 'server', 'notifications', 'showUnreadBadge', 'closeToTray', 'scrollbars',
  'startup', 'startWithWindows', 'startupMode', 'test', 'message'];

// Loads the page with `settings` embedded; `channel` picks what the window offers for posting.
function load(settings, channel = 'webview') {
  const elements = Object.fromEntries(ids.map((id) => [id, new element(id)]));
  const root = new element('root');
  const posted = [];
  // What watches the document, to be told of a change by the test.
  const observers = [];
  const document = new element('document');
  Object.assign(document, {
    documentElement: root,
    getElementById: (id) => elements[id],
    createElement: () => new element('style'),
  });
  const window = vm.createContext({
    document,
    Element: element,
    MutationObserver: class {
      constructor(callback) {
        this.callback = callback;
      }
      observe() {
        observers.push(this.callback);
      }
      disconnect() {}
    },
    addEventListener() {},
    removeEventListener() {},
    setTimeout,
    clearTimeout,
  });
  vm.runInContext('this.window = this;', window);
  window.__koravelSettings = settings;
  if (channel === 'fenro') window._fenro = { invoke: (text) => posted.push(['fenro', JSON.parse(text)]) };
  window.chrome = { webview: { postMessage: (text) => posted.push(['webview', JSON.parse(text)]) } };
  vm.runInContext(setup, window, { filename: setupPath });
  const changed = () => observers.forEach((callback) => callback([]));
  return { window, elements, root, document, posted, changed };
}

const stored = {
  nonce: 'n1', server: 'https://koravel.example', notifications: false, showUnreadBadge: true,
  closeToTray: false, theme: 'dark', alwaysShowScrollbars: true, startWithWindows: true,
  startupMode: 'taskbar', startupSupported: true, message: 'Could not read Windows startup settings: x',
};

test('fills the form from the embedded settings and then reports ready', () => {
  const { elements: e, root, posted } = load(stored);
  assert.equal(e.server.value, 'https://koravel.example');
  assert.equal(e.notifications.checked, false);
  assert.equal(e.showUnreadBadge.checked, true);
  assert.equal(e.closeToTray.checked, false);
  assert.equal(e.startWithWindows.checked, true);
  assert.equal(e.scrollbars.value, 'always');
  assert.equal(e.startupMode.value, 'taskbar');
  assert.equal(e.startup.hidden, false);
  assert.equal(e.test.disabled, true);
  assert.equal(e.startupMode.disabled, false);
  assert.equal(root.attributes['data-theme'], 'dark');
  assert.equal(e.message.textContent, 'Could not read Windows startup settings: x');
  assert.deepEqual(posted, [['webview', { version: 1, nonce: 'n1', type: 'settings-ready' }]]);
});

test('a later settings object refills the form', () => {
  const { window, elements: e, root } = load(stored);
  window.__koravelUpdateSettings({ nonce: 'n2', theme: 'auto', startupMode: 'weekly', notifications: true });
  assert.equal(e.server.value, '');
  assert.equal(root.attributes['data-theme'], undefined);
  assert.equal(e.startupMode.value, 'tray');
  assert.equal(e.startup.hidden, true, 'shown only when start-up is supported');
  assert.equal(e.test.disabled, false);
  assert.equal(e.startupMode.disabled, true);
  assert.equal(e.message.textContent, '');
  assert.equal(window.__koravelSettings.nonce, 'n2');
});

test('saving posts the form through the framework invoke when there is one', () => {
  const { elements: e, posted } = load(stored, 'fenro');
  e.server.value = 'https://other.example';
  e.notifications.checked = true;
  e.scrollbars.value = 'auto';
  e.startupMode.value = 'tray';
  e.settings.fire('submit');
  assert.deepEqual(posted.at(-1), ['fenro', {
    version: 1, nonce: 'n1', type: 'configure', server: 'https://other.example',
    notifications: true, showUnreadBadge: true, closeToTray: false, alwaysShowScrollbars: false,
    startWithWindows: true, startupMode: 'tray',
  }]);
});

test('the check boxes enable their controls and the test button asks for a toast', () => {
  const { window, elements: e, posted } = load(stored);
  e.notifications.checked = true;
  e.notifications.fire('change');
  assert.equal(e.test.disabled, false);
  e.startWithWindows.checked = false;
  e.startWithWindows.fire('change');
  assert.equal(e.startupMode.disabled, true);
  e.test.fire('click');
  assert.equal(e.message.textContent, 'Requesting notification permission…');
  assert.deepEqual(posted.at(-1), ['webview', { version: 1, nonce: 'n1', type: 'test-notification', notifications: true }]);
  window.showResult('Saved');
  assert.equal(e.message.textContent, 'Saved');
});

test('the scrollbars are styled as the service pages are, and the style stays attached', () => {
  const { elements: e, root, document, changed } = load(stored);
  const styles = () => root.children.filter((c) => 'data-koravel-scrollbars' in c.attributes);
  assert.equal(styles().length, 1);
  const style = styles()[0];
  const thumb = '--koravel-scrollbar-thumb:var(--text-muted,var(--muted,#7a869a))';
  // Always shown: every element's thumb has the colour; the page's own rules are overridden.
  assert.ok(style.textContent.startsWith(`*{scrollbar-width:auto!important;scrollbar-color:auto!important;${thumb}}`),
    style.textContent);
  assert.ok(style.textContent.includes(`*:hover,*[data-koravel-scrolling]{${thumb}}`), style.textContent);
  // Choosing "auto" previews at once: the thumb shows only on hover and while scrolling.
  e.scrollbars.value = 'auto';
  e.scrollbars.fire('change');
  assert.ok(style.textContent.includes('--koravel-scrollbar-thumb:transparent}'), style.textContent);

  // The page dropping the style gets it back with the next change of the document.
  style.remove();
  changed();
  assert.deepEqual(styles(), [style]);

  // A scroll marks the scrolled element, the document's being the root element.
  document.fire('scroll', { target: document });
  assert.equal(root.attributes['data-koravel-scrolling'], '');
});
