// Holds back the service's "mark conversation read" requests while the conversation is not really
// in view (window in the background, hidden tab, another view on top), so messages the user has not
// seen stay unread. A held request is sent once the conversation is viewed, or rejected as aborted.
import {resolveAddress} from './addresses.js';

const kHeldPath = /^\/api\/chat\/(direct|direct-conversations|projects|boards|groups)\/[^/]+\/read\/?$/;
const kActiveConversation = '.chat-app-mode .chat-conversation-window.chat-app-active';
const kMostParked = 32;
const kNotViewed = 'Conversation is not being viewed';

function visibleElement(element, win) {
  if (!element.isConnected) return false;
  const box = element.getBoundingClientRect();
  if (box.width <= 0 || box.height <= 0) return false;
  const style = win.getComputedStyle(element);
  return style.display !== 'none' && style.visibility !== 'hidden';
}

// Viewed: visible in its document, every frame up to the top visible in its parent, no document
// hidden and the top-level document focused. A frame of another origin on the way counts as not.
function beingViewed(element, win) {
  try {
    let current = win;
    let shown = element;
    for (;;) {
      if (current.document.hidden || !visibleElement(shown, current)) return false;
      if (current === current.top) return current.document.hasFocus();
      shown = current.frameElement;
      if (!shown) return false;
      current = current.parent;
    }
  } catch {
    return false;
  }
}

export function holdMarkRead(win, origin) {
  if (typeof win.fetch !== 'function') return;
  const doc = win.document;
  // key (absolute address) -> {element, path, send, cancel}
  const parked = new Map();
  let hidden = false;
  let scheduled = false;

  const heldKey = (address, method) => {
    if (String(method).toUpperCase() !== 'POST') return null;
    const url = resolveAddress(address, doc.baseURI);
    if (url === null || url.origin !== origin || !kHeldPath.test(url.pathname)) return null;
    return url.href;
  };
  const cancelsParked = (address, method) => {
    const verb = String(method).toUpperCase();
    if (verb === 'GET' || verb === 'HEAD') return false;
    const url = resolveAddress(address, doc.baseURI);
    return url !== null && url.origin === origin &&
        (url.pathname.startsWith('/api/auth/') || url.pathname.startsWith('/api/companies/'));
  };
  const cancelAll = () => {
    for (const entry of [...parked.values()]) entry.cancel();
  };
  const recheck = () => {
    scheduled = false;
    const conversation = doc.querySelector(kActiveConversation);
    for (const entry of [...parked.values()]) {
      if (!entry.element.isConnected || entry.element !== conversation || entry.path !== win.location.pathname) {
        entry.cancel();
      } else if (beingViewed(entry.element, win)) {
        entry.send();
      }
    }
  };
  const schedule = () => {
    if (scheduled || parked.size === 0) return;
    scheduled = true;
    win.setTimeout(recheck, 0);
  };
  // Hands a held request over: sent now, refused now, or parked until the conversation is viewed.
  // Returns the parked entry, or null when the request was settled at once.
  const hold = (key, send, refuse) => {
    parked.get(key)?.cancel();
    const conversation = doc.querySelector(kActiveConversation);
    if (!conversation || hidden) {
      refuse();
      return null;
    }
    if (beingViewed(conversation, win)) {
      send();
      return null;
    }
    let settled = false;
    const settle = (step) => () => {
      if (settled) return;
      settled = true;
      if (parked.get(key) === entry) parked.delete(key);
      step();
    };
    const entry = {element: conversation, path: win.location.pathname, send: settle(send),
                   cancel: settle(refuse)};
    parked.set(key, entry);
    if (parked.size > kMostParked) parked.values().next().value.cancel();
    return entry;
  };

  const fetch = win.fetch;
  win.fetch = function (input, init) {
    const address = typeof input === 'string' || input instanceof win.URL ? String(input) : input?.url;
    const method = init?.method ?? (typeof input === 'object' ? input?.method : undefined) ?? 'GET';
    if (cancelsParked(address, method)) cancelAll();
    const key = heldKey(address, method);
    if (key === null) return fetch.apply(this, arguments);
    const args = arguments;
    const self = this;
    const signal = init?.signal ?? (input instanceof win.Request ? input.signal : undefined);
    return new win.Promise((resolve, reject) => {
      const notViewed = () => new win.DOMException(kNotViewed, 'AbortError');
      if (signal?.aborted) {
        reject(notViewed());
        return;
      }
      let entry = null;
      const onAbort = () => (entry ? entry.cancel() : refuse());
      const finish = () => signal?.removeEventListener('abort', onAbort);
      const refuse = () => {
        finish();
        reject(notViewed());
      };
      signal?.addEventListener('abort', onAbort);
      entry = hold(key, () => {
        finish();
        fetch.apply(self, args).then(resolve, reject);
      }, refuse);
    });
  };

  const prototype = win.XMLHttpRequest?.prototype;
  if (prototype) {
    const open = prototype.open;
    const send = prototype.send;
    const abort = prototype.abort;
    const requests = new WeakMap();
    prototype.open = function (method, address) {
      requests.get(this)?.parked?.cancel();
      requests.set(this, {method: String(method), address: String(address), parked: null});
      return open.apply(this, arguments);
    };
    prototype.send = function () {
      const request = requests.get(this);
      if (!request) return send.apply(this, arguments);
      if (cancelsParked(request.address, request.method)) cancelAll();
      const key = heldKey(request.address, request.method);
      if (key === null) return send.apply(this, arguments);
      const args = arguments;
      request.parked = hold(key, () => {
        request.parked = null;
        send.apply(this, args);
      }, () => {
        request.parked = null;
        abort.call(this);
        this.dispatchEvent(new win.ProgressEvent('abort'));
        this.dispatchEvent(new win.ProgressEvent('loadend'));
      });
    };
    prototype.abort = function () {
      const waiting = requests.get(this)?.parked;
      if (waiting) {
        waiting.cancel();
        return;
      }
      abort.apply(this, arguments);
    };
  }

  const watcher = new win.MutationObserver(schedule);
  watcher.observe(doc, {childList: true, subtree: true, attributes: true,
                        attributeFilter: ['class', 'style', 'hidden']});
  const listeners = [[win, 'focus'], [doc, 'visibilitychange'], [win, 'koravel:desktop-view-changed'],
                     [win, 'pointerdown'], [win, 'keydown']];
  for (const [target, type] of listeners) target.addEventListener(type, schedule, true);
  win.addEventListener('pagehide', () => {
    hidden = true;
    cancelAll();
    watcher.disconnect();
    for (const [target, type] of listeners) target.removeEventListener(type, schedule, true);
  }, {once: true});
}
