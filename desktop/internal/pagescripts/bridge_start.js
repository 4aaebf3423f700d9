// The bridge in one document: its packets, the page functions the client calls, the session feed,
// the tab bar and the page's own requests watched for sign-in changes.
import {isObject, originOf} from './addresses.js';
import {bridgePoster} from './packets.js';
import {watchFetch, watchXHR} from './request_watch.js';
import {SessionFeed} from './session_feed.js';
import {TabBar} from './tab_bar.js';
import {fetchJSON} from './timed_fetch.js';

export function startBridge(win, config) {
  const post = bridgePoster(win, config.nonce);
  // The page's fetch as it was before the bridge watched it, so its own requests are not seen.
  const fetch = win.fetch;
  const request = (address) => fetchJSON(win, fetch, address, undefined);
  let feed = null;
  const response = (address, status) => feed?.pageResponse(address, status);
  const tabs = new TabBar({
    win, origin: config.origin, role: config.role, post, response, chatVisible: config.chatVisible,
    alwaysShowScrollbars: config.alwaysShowScrollbars, nonce: config.nonce,
  });
  feed = new SessionFeed({win, config, post, request, tabs});
  watchFetch(win, (address, method, status) => response(address, status));
  watchXHR(win, (address, method, status) => response(address, status));

  const ours = (nonce) => nonce === config.nonce;
  win.__koravelPreferences = (nonce, preferences) => {
    if (!ours(nonce) || !isObject(preferences)) return;
    Object.assign(config, preferences);
    if (typeof preferences.alwaysShowScrollbars === 'boolean') tabs.setScrollbars(preferences.alwaysShowScrollbars);
  };
  win.__koravelRefreshAppearance = (nonce) => {
    if (ours(nonce)) tabs.refreshAppearance();
  };
  win.__koravelDesktopState = (nonce, state) => {
    if (ours(nonce)) tabs.update(state);
  };
  win.__koravelOpenChatTab = (nonce) => {
    if (ours(nonce)) tabs.openChatTab(true);
  };
  win.__koravelOpenTab = (nonce, address, duplicate) => {
    if (ours(nonce)) tabs.openTab(address, '', true, duplicate === true);
  };
  win.__koravelCloseTab = (nonce, id) => {
    if (ours(nonce) && id !== 0) tabs.closeTab(id);
  };
  win.__koravelContextLink = (nonce) => (ours(nonce) ? tabs.contextLink() : '');
  win.__koravelTick = (nonce, force) => {
    if (!ours(nonce) || originOf(win) !== config.origin) return;
    if (force) feed.forceNextCheck();
    tabs.retryAppearance();
    feed.assertMarker();
    feed.check();
  };

  const check = () => feed.check();
  win.addEventListener('online', check);
  win.addEventListener('focus', check);
  win.addEventListener('pagehide', () => {
    feed.stop();
    tabs.dispose();
  }, {once: true});
  post('ready');
  feed.check();
}
