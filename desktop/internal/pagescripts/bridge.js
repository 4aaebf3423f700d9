// The bridge bundle, injected into the service's pages of the main and chat windows once they are
// ready, with `window.__koravelConfig` set just before it. It installs once per document, and only in
// the top-level document of the configured origin.
import {originOf} from './addresses.js';
import {startBridge} from './bridge_start.js';

function installable(win) {
  const config = win.__koravelConfig;
  return typeof config === 'object' && config !== null && win === win.top &&
      originOf(win) === config.origin && !win.__koravelInstalled;
}

function install(win) {
  win.__koravelInstallPending = false;
  if (!installable(win)) return;
  win.__koravelInstalled = true;
  startBridge(win, win.__koravelConfig);
}

const win = window;
if (installable(win) && !win.__koravelInstallPending) {
  const doc = win.document;
  if (doc.head && doc.body) {
    install(win);
  } else {
    win.__koravelInstallPending = true;
    const watcher = new MutationObserver(() => {
      if (!doc.head || !doc.body) return;
      watcher.disconnect();
      install(win);
    });
    watcher.observe(doc, {childList: true, subtree: true});
    win.addEventListener('pagehide', () => watcher.disconnect(), {once: true});
  }
}
