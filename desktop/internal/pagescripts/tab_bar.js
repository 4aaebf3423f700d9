// The main window's in-page tabs: the service's page is tab 0, other service pages open in
// same-origin frames, and the chat has a pinned tab unless it has a window of its own. In the chat
// window the controller exists without a bar, for its link decisions and hooks.
import {isChatAddress, originOf, resolveAddress} from './addresses.js';
import {scrollbarStyling} from './scrollbars.js';
import {kBarCSS, kGearIcon, kPageCSS} from './tab_bar_style.js';
import {instrumentWindow} from './window_hooks.js';

const kContextLinkFor = 10000;
const kMostTitleUnits = 90;
const kFailedText = 'This page could not be opened in a tab. ';

export class TabBar {
  #win;
  #role;
  #tabs;
  #active = 0;
  #nextId = 1;
  #session = '';
  #desktop;
  #contextLink = null;
  #disposed = false;
  #host = null;
  #shadow = null;
  #list = null;
  #pages = null;
  #barScrollbars = null;
  #pageStyle = null;
  #undoTop;

  // `post(type, fields)` posts a packet; `response(address, status)` sees a tab frame's responses.
  constructor({win, origin, role, post, response, chatVisible, alwaysShowScrollbars, nonce}) {
    this.#win = win;
    this.#role = role;
    this.origin = origin;
    this.nonce = nonce;
    this.post = post;
    this.response = response;
    this.chatPath = '';
    this.alwaysShowScrollbars = alwaysShowScrollbars === true;
    this.#desktop = {chatVisible: chatVisible === true, unreadChats: 0};
    this.#tabs = [{id: 0, url: win.location.href, title: role === 'chat' ? 'Chat' : 'Koravel',
                   pinned: true, attention: false}];
    if (this.#shown) this.#makeBar();
    this.#undoTop = instrumentWindow(win, {
      bar: this,
      frame: false,
      changed: () => {
        this.#tabs[0].url = win.location.href;
        this.#draw();
      },
    });
    win.addEventListener('focus', () => this.#viewChanged());
    this.#draw();
  }

  get #shown() {
    return this.#role === 'main';
  }

  #hiddenChatTab(tab) {
    return this.#role === 'main' && this.#desktop.chatVisible === true && tab.id !== 0 &&
        isChatAddress(tab.url, this.origin);
  }

  #visibleTabs() {
    return this.#tabs.filter((tab) => !this.#hiddenChatTab(tab));
  }

  #tab(id) {
    return this.#tabs.find((tab) => tab.id === id);
  }

  setSession(key, chatPath) {
    if (key !== this.#session) {
      this.closeAll();
      this.#tabs[0].attention = false;
      this.#desktop = {chatVisible: this.#session === '' ? this.#desktop.chatVisible === true : false,
                       unreadChats: 0};
      this.#session = key;
    }
    if (chatPath !== this.chatPath || chatPath === '') {
      for (const tab of this.#tabs.slice(1)) {
        if (isChatAddress(tab.url, this.origin)) this.closeTab(tab.id, true);
      }
    }
    this.chatPath = chatPath;
    if (chatPath !== '' && this.#role === 'main') this.openChatTab(false);
    this.#draw();
  }

  update(state) {
    if (typeof state !== 'object' || state === null) return;
    const number = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
    const unfocused = !this.#win.document.hasFocus();
    if (number(state.chatActivity) > number(this.#desktop.chatActivity)) {
      for (const tab of this.#tabs) {
        if (isChatAddress(tab.url, this.origin) && (tab.id !== this.#active || unfocused)) {
          tab.attention = true;
        }
      }
    }
    if (number(state.notificationActivity) > number(this.#desktop.notificationActivity) &&
        (this.#active !== 0 || unfocused)) {
      this.#tabs[0].attention = true;
    }
    this.#desktop = {...state};
    if (this.chatPath !== '' && this.#role === 'main' && state.chatVisible !== true) {
      this.openChatTab(false);
    }
    this.#draw();
  }

  setScrollbars(always) {
    this.alwaysShowScrollbars = always === true;
    scrollbarStyling(this.#win, this.alwaysShowScrollbars);
    this.#barScrollbars?.update(this.alwaysShowScrollbars);
    for (const frameWin of this.#frameWindows()) scrollbarStyling(frameWin, this.alwaysShowScrollbars);
  }

  refreshAppearance() {
    for (const target of [this.#win, ...this.#frameWindows()]) target.__koravelAppearanceSync?.refresh();
  }

  retryAppearance() {
    for (const target of [this.#win, ...this.#frameWindows()]) target.__koravelAppearanceSync?.retry();
  }

  openChatTab(activate = true) {
    if (this.chatPath === '') return;
    if (this.#role !== 'main' || this.#desktop.chatVisible === true) {
      if (activate) this.post('open-chat');
      return;
    }
    let tab = this.#tabs.find((t) => t.pinned && t.id !== 0 && isChatAddress(t.url, this.origin));
    if (!tab) {
      const url = resolveAddress(this.chatPath, this.origin);
      if (url === null) return;
      tab = {id: this.#nextId++, url: url.href, title: 'Chat', pinned: true, attention: false};
      this.#tabs.splice(1, 0, tab);
    }
    this.#makeFrame(tab);
    if (activate) this.#select(tab);
    else this.#draw();
  }

  openTab(address, title = '', activate = false, duplicate = false) {
    const url = resolveAddress(address, this.#win.location.href);
    if (url === null) return;
    if (url.origin !== this.origin || (url.protocol !== 'http:' && url.protocol !== 'https:')) {
      this.post('external', {url: url.href});
      return;
    }
    const chat = isChatAddress(url.href, this.origin);
    if (chat && this.chatPath === '') return;
    if (this.#role !== 'main') {
      this.post('open-tab', {path: url.href, duplicate: duplicate === true});
      return;
    }
    if (chat && this.#desktop.chatVisible === true) {
      this.post('open-chat');
      return;
    }
    if (chat && !duplicate) {
      this.openChatTab(activate);
      return;
    }
    const trimmed = String(title).trim().slice(0, kMostTitleUnits);
    const tab = {id: this.#nextId++, url: url.href, title: trimmed || (chat ? 'Chat' : url.pathname),
                 pinned: false, attention: false};
    this.#tabs.push(tab);
    if (activate) this.#select(tab);
    else this.#draw();
  }

  closeTab(id, force = false) {
    const index = this.#tabs.findIndex((tab) => tab.id === id);
    if (index <= 0) return;
    const tab = this.#tabs[index];
    if (tab.pinned && !force) return;
    this.#tabs.splice(index, 1);
    this.#dropFrame(tab);
    if (this.#active === id) {
      let next = this.#tabs[0];
      if (!force) {
        const before = this.#tabs.slice(0, index).filter((t) => !this.#hiddenChatTab(t));
        next = before[before.length - 1] ?? this.#tabs[0];
      }
      this.#active = next.id;
      this.#makeFrame(next);
    }
    this.#contextLink = null;
    this.#draw();
  }

  closeAll() {
    for (const tab of this.#tabs.slice(1)) this.closeTab(tab.id, true);
  }

  rememberContextLink(address, event) {
    this.#contextLink = {address, event, time: Date.now()};
  }

  clearContextLink() {
    this.#contextLink = null;
  }

  contextLink() {
    const link = this.#contextLink;
    if (link === null || link.event.defaultPrevented || Date.now() - link.time >= kContextLinkFor) return '';
    if (isChatAddress(link.address, this.origin) && this.chatPath === '') return '';
    return link.address;
  }

  // The tab keys, with Ctrl or Meta held, while the bar is shown.
  key(event) {
    if (this.#disposed || !this.#shown || !(event.ctrlKey || event.metaKey)) return;
    const visible = this.#visibleTabs();
    const at = Math.max(0, visible.findIndex((tab) => tab.id === this.#active));
    let handled = true;
    if (event.key === 'Tab') {
      const step = event.shiftKey ? -1 : 1;
      this.#select(visible[(at + step + visible.length) % visible.length]);
    } else if (event.key === 'w' || event.key === 'W') {
      const active = this.#tab(this.#active);
      if (active && !active.pinned) this.closeTab(active.id);
    } else if (event.key >= '1' && event.key <= '9' && event.key.length === 1) {
      this.#select(visible[Math.min(Number(event.key), visible.length) - 1]);
    } else {
      handled = false;
    }
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  }

  dispose() {
    if (this.#disposed) return;
    this.closeAll();
    this.#disposed = true;
    this.#undoTop();
    this.#barScrollbars?.dispose();
    this.#host?.remove();
    this.#pageStyle?.remove();
    const root = this.#win.document.documentElement;
    root?.removeAttribute('data-koravel-tabs');
    root?.removeAttribute('data-koravel-tab-active');
  }

  #frameWindows() {
    const windows = [];
    for (const tab of this.#tabs) {
      const frameWin = tab.frame?.contentWindow;
      if (frameWin && originOf(frameWin) === this.origin) windows.push(frameWin);
    }
    return windows;
  }

  #select(tab) {
    if (!tab) return;
    if (this.#hiddenChatTab(tab)) {
      this.post('open-chat');
      return;
    }
    this.#active = tab.id;
    tab.attention = false;
    this.#contextLink = null;
    this.#makeFrame(tab);
    this.#draw();
  }

  #makeBar() {
    const doc = this.#win.document;
    this.#pageStyle = doc.createElement('style');
    this.#pageStyle.textContent = kPageCSS;
    doc.head.appendChild(this.#pageStyle);
    this.#host = doc.createElement('div');
    this.#host.id = 'koravel-desktop-chrome';
    this.#shadow = this.#host.attachShadow({mode: 'open'});
    this.#shadow.innerHTML = `<style>${kBarCSS}</style><nav class="bar" aria-label="Koravel tabs">` +
        '<ul class="tabs" role="tablist"></ul><button type="button" class="settings" title="App menu" ' +
        `aria-label="App menu" aria-haspopup="menu">${kGearIcon}</button></nav>` +
        '<div class="pages" hidden></div>';
    this.#list = this.#shadow.querySelector('.tabs');
    this.#pages = this.#shadow.querySelector('.pages');
    const settings = this.#shadow.querySelector('.settings');
    settings.addEventListener('click', () => {
      const box = settings.getBoundingClientRect();
      this.post('app-menu', {theme: this.#theme(), x: Math.round(box.left), y: Math.round(box.bottom)});
    });
    this.#barScrollbars = scrollbarStyling(this.#win, this.alwaysShowScrollbars, this.#shadow);
    doc.body.appendChild(this.#host);
  }

  #theme() {
    const shown = this.#tab(this.#active);
    try {
      const frameTheme = shown?.frame?.contentDocument?.documentElement?.getAttribute('data-theme');
      if (frameTheme) return frameTheme;
    } catch {
      // A frame of another origin has no theme to read.
    }
    return this.#win.document.documentElement.getAttribute('data-theme') || 'auto';
  }

  #makeFrame(tab) {
    if (tab.id === 0 || tab.frame || this.#pages === null) return;
    const doc = this.#win.document;
    const frame = doc.createElement('iframe');
    frame.className = 'page';
    frame.title = tab.title;
    frame.allow = 'fullscreen';
    frame.hidden = tab.id !== this.#active;
    frame.src = tab.url;
    tab.frame = frame;
    frame.addEventListener('load', () => this.#frameLoaded(tab));
    this.#pages.appendChild(frame);
  }

  #frameLoaded(tab) {
    if (!this.#tabs.includes(tab)) return;
    tab.cleanUp?.();
    tab.cleanUp = null;
    tab.failed?.remove();
    tab.failed = null;
    const frameWin = tab.frame.contentWindow;
    if (!frameWin || originOf(frameWin) !== this.origin) {
      this.#showFailure(tab);
      this.#draw();
      return;
    }
    const changed = () => {
      if (!this.#tabs.includes(tab)) return;
      try {
        tab.url = frameWin.location.href;
        const title = frameWin.document.title.trim();
        if (tab.pinned && isChatAddress(tab.url, this.origin)) tab.title = 'Chat';
        else if (title !== '') tab.title = title.slice(0, kMostTitleUnits);
      } catch {
        return;
      }
      this.#draw();
    };
    changed();
    tab.cleanUp = instrumentWindow(frameWin, {bar: this, frame: true, changed});
  }

  #showFailure(tab) {
    const doc = this.#win.document;
    const panel = doc.createElement('div');
    panel.className = 'failed';
    panel.hidden = tab.id !== this.#active;
    const text = doc.createElement('p');
    text.textContent = kFailedText;
    const button = doc.createElement('button');
    button.type = 'button';
    button.textContent = 'Open in browser';
    button.addEventListener('click', () => this.post('external', {url: tab.url}));
    panel.append(text, button);
    tab.failed = panel;
    this.#pages.appendChild(panel);
  }

  #dropFrame(tab) {
    tab.cleanUp?.();
    tab.cleanUp = null;
    tab.frame?.remove();
    tab.failed?.remove();
    tab.frame = null;
    tab.failed = null;
  }

  #viewChanged() {
    for (const frameWin of this.#frameWindows()) {
      frameWin.dispatchEvent(new frameWin.Event('koravel:desktop-view-changed'));
    }
  }

  #draw() {
    if (this.#disposed || !this.#shown || this.#list === null) return;
    const active = this.#tab(this.#active);
    if (!active || this.#hiddenChatTab(active)) this.#active = 0;
    const root = this.#win.document.documentElement;
    root.setAttribute('data-koravel-tabs', '');
    root.toggleAttribute('data-koravel-tab-active', this.#active !== 0);
    this.#pages.hidden = this.#active === 0;
    this.#list.replaceChildren(...this.#visibleTabs().map((tab) => this.#tabElement(tab)));
    for (const tab of this.#tabs) {
      if (tab.frame) tab.frame.hidden = tab.id !== this.#active || Boolean(tab.failed);
      if (tab.failed) tab.failed.hidden = tab.id !== this.#active;
    }
    this.#viewChanged();
  }

  #tabElement(tab) {
    const doc = this.#win.document;
    const item = doc.createElement('li');
    item.className = 'tab';
    item.setAttribute('role', 'tab');
    item.setAttribute('aria-selected', String(tab.id === this.#active));
    item.dataset.tabId = String(tab.id);
    const chat = isChatAddress(tab.url, this.origin) && tab.id !== 0;
    const count = chat ? this.#desktop.unreadChats : tab.id === 0 ? this.#desktop.unreadNotifications : undefined;
    const counted = typeof count === 'number' && count > 0;
    if (counted || tab.attention) item.classList.add('attention');
    const label = doc.createElement('button');
    label.type = 'button';
    label.className = 'label';
    label.textContent = tab.title;
    label.title = tab.url;
    label.addEventListener('click', () => this.#select(tab));
    item.append(label);
    if (counted) {
      const badge = doc.createElement('span');
      badge.className = 'badge';
      badge.textContent = String(count);
      badge.setAttribute('aria-label', count + ' unread');
      item.append(badge);
    } else if (tab.attention) {
      const dot = doc.createElement('span');
      dot.className = 'dot';
      dot.setAttribute('aria-label', 'New activity');
      item.append(dot);
    }
    if (!tab.pinned) {
      const close = doc.createElement('button');
      close.type = 'button';
      close.className = 'close';
      close.textContent = '×';
      close.setAttribute('aria-label', 'Close ' + tab.title);
      close.addEventListener('click', () => this.closeTab(tab.id));
      item.append(close);
      item.addEventListener('auxclick', (event) => {
        if (event.button === 1) this.closeTab(tab.id);
      });
    }
    item.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      event.stopPropagation();
      this.post('tab-menu', {path: tab.url, tabId: tab.id, pinned: tab.pinned,
                             x: Math.round(event.clientX), y: Math.round(event.clientY)});
    });
    return item;
  }
}
