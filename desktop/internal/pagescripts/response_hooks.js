// Responses that may have renewed the login cookie or changed the user's preferences are reported
// to the client, which saves the cookie or refreshes the appearance.
import {originOf, resolveAddress} from './addresses.js';
import {topPoster} from './packets.js';
import {watchFetch, watchXHR} from './request_watch.js';

const kUserPath = /^\/api\/users\/[^/]+\/?$/;

export function installResponseHooks(win, origin, nonce) {
  if (win.__koravelSessionResponses) return;
  win.__koravelSessionResponses = true;
  const report = (address, method, status) => {
    const url = resolveAddress(address, win.location.href);
    if (url === null || url.origin !== origin) return;
    let top;
    try {
      top = win.top;
      if (originOf(top) !== origin) return;
    } catch {
      return;
    }
    const post = topPoster(top, nonce);
    post('session-cookie-changed');
    const verb = method.toUpperCase();
    if (status >= 200 && status < 300 && (verb === 'PUT' || verb === 'PATCH') &&
        kUserPath.test(url.pathname)) {
      post('user-preferences-changed');
    }
  };
  watchFetch(win, report);
  watchXHR(win, report);
}
