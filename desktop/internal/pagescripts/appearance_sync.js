// Brings the page's theme and language in line with the user's saved preferences after the client
// was told they changed (another window, the service's settings page).
import {originOf} from './addresses.js';
import {pageUser} from './page_user.js';
import {fetchJSON} from './timed_fetch.js';

const kThemes = new Set(['system', 'light', 'dark']);
const kLanguageTag = /^[a-z]{2,3}(-[a-z0-9]{2,8})*$/i;

export function appearanceSync(win, origin) {
  if (win.__koravelAppearanceSync) return win.__koravelAppearanceSync;
  let wanted = false;
  let running = false;
  let stopped = false;
  let generation = 0;
  let watcher = null;
  const fetch = win.fetch;

  const stopWatching = () => {
    watcher?.disconnect();
    watcher = null;
  };
  const run = async () => {
    if (!wanted || running || stopped || typeof fetch !== 'function' || originOf(win) !== origin) return;
    const user = pageUser(win);
    if (user === null || user.id === undefined || user.id === null) {
      if (watcher === null) {
        watcher = new win.MutationObserver(run);
        watcher.observe(win.document, {childList: true, subtree: true});
      }
      return;
    }
    stopWatching();
    wanted = false;
    running = true;
    const started = generation;
    try {
      const answer = await fetchJSON(win, fetch, '/api/auth/me', 'same-origin');
      const fresh = answer?.user;
      if (!stopped && generation === started && pageUser(win) === user && fresh &&
          fresh.id === user.id) {
        if (kThemes.has(fresh.themePreference)) user.themePreference = fresh.themePreference;
        if (typeof fresh.languagePreference === 'string' && kLanguageTag.test(fresh.languagePreference)) {
          user.languagePreference = fresh.languagePreference;
        }
      }
    } catch (error) {
      const refused = error.status === 401 || error.status === 403;
      if (!(refused && generation === started)) wanted = true;
    } finally {
      running = false;
      if (wanted && !stopped && generation !== started) run();
    }
  };
  const sync = {
    refresh() {
      generation += 1;
      wanted = true;
      run();
    },
    retry() {
      run();
    },
  };
  win.addEventListener('online', run);
  win.addEventListener('focus', run);
  win.addEventListener('pagehide', () => {
    stopped = true;
    stopWatching();
    win.removeEventListener('online', run);
    win.removeEventListener('focus', run);
  }, {once: true});
  win.__koravelAppearanceSync = sync;
  return sync;
}
