// The settings page's own script: fills the form from the settings object, posts the form to the
// client as bridge packets and previews the scrollbar choice. Bundled at build time with the
// scrollbar styling of the page scripts.
import {scrollbarStyling} from '../pagescripts/scrollbars.js';

(() => {
  const form = document.getElementById('settings');
  const field = (id) => document.getElementById(id);
  let settings = window.__koravelSettings || {};

  // The page's scrollbars are the service pages' own: thin, and visible always or only on hover and
  // while scrolling.
  const scrollbars = scrollbarStyling(window, settings.alwaysShowScrollbars === true);

  const post = (type, fields) => {
    const text = JSON.stringify(Object.assign({ version: 1, nonce: settings.nonce || '', type }, fields));
    if (window._fenro && typeof window._fenro.invoke === 'function') window._fenro.invoke(text);
    else if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(text);
    else if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.external)
      window.webkit.messageHandlers.external.postMessage(text);
  };

  const syncControls = () => {
    field('test').disabled = !field('notifications').checked;
    field('startupMode').disabled = !field('startWithWindows').checked;
  };

  window.showResult = (text) => {
    field('message').textContent = String(text);
  };

  window.__koravelUpdateSettings = (next) => {
    settings = next || {};
    window.__koravelSettings = settings;
    const root = document.documentElement;
    if (settings.theme === 'dark' || settings.theme === 'light') root.setAttribute('data-theme', settings.theme);
    else root.removeAttribute('data-theme');
    field('server').value = settings.server || '';
    for (const name of ['notifications', 'showUnreadBadge', 'closeToTray', 'startWithWindows']) {
      field(name).checked = settings[name] === true;
    }
    field('scrollbars').value = settings.alwaysShowScrollbars === true ? 'always' : 'auto';
    scrollbars.update(settings.alwaysShowScrollbars === true);
    field('startup').hidden = settings.startupSupported !== true;
    field('startupMode').value = settings.startupMode === 'taskbar' ? 'taskbar' : 'tray';
    syncControls();
    window.showResult(settings.message || '');
  };

  field('notifications').addEventListener('change', syncControls);
  field('startWithWindows').addEventListener('change', syncControls);
  field('scrollbars').addEventListener('change', () => scrollbars.update(field('scrollbars').value === 'always'));
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    post('configure', {
      server: field('server').value,
      notifications: field('notifications').checked,
      showUnreadBadge: field('showUnreadBadge').checked,
      closeToTray: field('closeToTray').checked,
      alwaysShowScrollbars: field('scrollbars').value === 'always',
      startWithWindows: field('startWithWindows').checked,
      startupMode: field('startupMode').value,
    });
  });
  field('test').addEventListener('click', () => {
    window.showResult('Requesting notification permission…');
    post('test-notification', { notifications: field('notifications').checked });
  });

  window.__koravelUpdateSettings(settings);
  post('settings-ready', {});
})();
