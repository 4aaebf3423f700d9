// What the bridge adds to a window of the service (the top window, and each tab frame once loaded):
// the document set-up, link decisions, the context link, call ringing, `window.open`, the tab keys,
// history changes and, in frames, the request watch. The returned step undoes all of it.
import {isChatPath, resolveAddress} from './addresses.js';
import {setUpDocument} from './early_setup.js';
import {watchFetch, watchXHR} from './request_watch.js';
import {scrollbarStyling} from './scrollbars.js';

const kPopoutName = /^koravel-call-popout-[A-Za-z0-9_-]+$/;
const kAudioStatus = 'Update your system webview to enable single-window call ringing';
const kLink = 'a[href]:not([download]),area[href]:not([download])';

// Web notifications of the service never show in client windows: the client makes its own toasts.
function deniedNotification(win) {
  return class Notification extends win.EventTarget {
    static get permission() {
      return 'denied';
    }
    static requestPermission(callback) {
      if (typeof callback === 'function') win.setTimeout(() => callback('denied'), 0);
      return win.Promise.resolve('denied');
    }
    close() {}
  };
}

// `bar` is the tab bar controller; `changed` runs when the document's address or title may have
// changed; `frame` tells a tab frame from the top window.
export function instrumentWindow(win, {bar, changed, frame}) {
  const undo = [];
  const listen = (target, type, listener, options) => {
    target.addEventListener(type, listener, options);
    undo.push(() => target.removeEventListener(type, listener, options));
  };
  const doc = win.document;

  setUpDocument(win, bar.origin, bar.nonce);
  scrollbarStyling(win, bar.alwaysShowScrollbars);

  const headWatch = new win.MutationObserver(changed);
  if (doc.head) headWatch.observe(doc.head, {childList: true, subtree: true, characterData: true});
  undo.push(() => headWatch.disconnect());

  const onClick = (event) => {
    if (event.type === 'auxclick' && event.button !== 1) return;
    const link = event.target?.closest?.(kLink);
    if (!link) return;
    const target = resolveAddress(link.href, win.location.href);
    // A script address is the page's own handler, not a place to go.
    if (target === null || target.protocol === 'javascript:') return;
    const blank = link.target === '_blank';
    const newTab = event.button === 1 || event.ctrlKey || event.metaKey || blank;
    const foreign = target.origin !== bar.origin;
    const chatLink = !foreign && isChatPath(target.pathname);
    const fromChat = !foreign && !chatLink && isChatPath(win.location.pathname);
    if (!newTab && !foreign && !chatLink && !fromChat) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (chatLink && !newTab) {
      bar.openChatTab(true);
    } else {
      bar.openTab(target.href, link.textContent ?? '', fromChat || event.shiftKey || blank, newTab);
    }
  };
  listen(win, 'click', onClick, true);
  listen(win, 'auxclick', onClick, true);

  listen(win, 'contextmenu', (event) => {
    bar.clearContextLink();
    const link = event.target?.closest?.('a[href],area[href]');
    const target = link ? resolveAddress(link.href, win.location.href) : null;
    if (target !== null && target.origin === bar.origin &&
        (target.protocol === 'http:' || target.protocol === 'https:')) {
      bar.rememberContextLink(target.href, event);
    }
  }, {capture: true, passive: true});

  listen(win, 'koravel:desktop-call-ring', () => {
    if (bar.chatPath !== '') bar.post('chat-call');
  });
  listen(win, 'koravel:desktop-audio-error', () => bar.post('status', {status: kAudioStatus}));

  const open = win.open;
  const popouts = new Set();
  win.open = function (address, name) {
    for (const popout of popouts) if (popout.closed) popouts.delete(popout);
    const blank = address === undefined || address === null || address === '' || address === 'about:blank';
    if (blank && typeof name === 'string' && kPopoutName.test(name)) {
      const popout = open.apply(this, arguments);
      if (popout) popouts.add(popout);
      return popout;
    }
    if (!blank) {
      const target = resolveAddress(address, win.location.href);
      if (target !== null) bar.openTab(target.href, '', true, false);
    }
    return null;
  };
  undo.push(() => {
    win.open = open;
  });
  listen(win, 'pagehide', () => {
    for (const popout of popouts) if (!popout.closed) popout.close();
    popouts.clear();
  });

  listen(win, 'keydown', (event) => bar.key(event), true);

  listen(win, 'popstate', changed);
  for (const method of ['pushState', 'replaceState']) {
    const original = win.history[method];
    win.history[method] = function () {
      const result = original.apply(this, arguments);
      changed();
      return result;
    };
    undo.push(() => {
      win.history[method] = original;
    });
  }

  if (frame) {
    // Taken first: the sign-out the response starts closes the tabs, and a removed frame has no top.
    const top = win.top;
    const seen = (address, method, status) => {
      const url = resolveAddress(address, win.location.href);
      const loggedOut = url !== null && url.origin === bar.origin && url.pathname === '/api/auth/logout' &&
          status >= 200 && status < 300;
      bar.response(address, status);
      if (loggedOut) top.location.reload();
    };
    undo.push(watchFetch(win, seen), watchXHR(win, seen));
  }

  const notification = win.Notification;
  win.Notification = deniedNotification(win);
  undo.push(() => {
    win.Notification = notification;
  });

  return () => {
    for (const step of undo.splice(0).reverse()) step();
  };
}
