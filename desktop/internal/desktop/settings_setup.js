// The settings page's own script: fills the form from the settings object, posts the form to the
// client as bridge packets and previews the scrollbar choice.
(() => {
  'use strict';
  const form = document.getElementById('settings');
  const field = (id) => document.getElementById(id);
  let settings = window.__koravelSettings || {};

  // The page's scrollbars: thin, and visible always or only on hover and while scrolling.
  const scrollbars = (() => {
    const style = document.createElement('style');
    style.setAttribute('data-koravel-scrollbars', '');
    const timers = new Map();
    const css = (always) => {
      const thumb = 'var(--text-muted,var(--muted,#7a869a))';
      return `*{scrollbar-width:auto;scrollbar-color:auto}
*::-webkit-scrollbar{width:10px;height:10px;background:transparent}
*::-webkit-scrollbar-track,*::-webkit-scrollbar-corner{background:transparent}
*::-webkit-scrollbar-button{display:none}
*::-webkit-scrollbar-thumb{background:var(--koravel-scrollbar-thumb);border:2px solid transparent;border-radius:8px;background-clip:padding-box;min-height:24px;min-width:24px}
*{--koravel-scrollbar-thumb:${always ? thumb : 'transparent'}}
*:hover,[data-koravel-scrolling]{--koravel-scrollbar-thumb:${thumb}}
@supports not selector(::-webkit-scrollbar){*{scrollbar-width:thin;scrollbar-color:var(--koravel-scrollbar-thumb) transparent}}
@media (forced-colors:active){*{scrollbar-color:auto}*::-webkit-scrollbar-thumb{background:CanvasText}}`;
    };
    document.documentElement.appendChild(style);
    addEventListener('scroll', (event) => {
      const target = event.target === document ? document.documentElement : event.target;
      if (!(target instanceof Element)) return;
      target.setAttribute('data-koravel-scrolling', '');
      clearTimeout(timers.get(target));
      timers.set(target, setTimeout(() => {
        timers.delete(target);
        target.removeAttribute('data-koravel-scrolling');
      }, 900));
    }, { capture: true, passive: true });
    return { update(always) { style.textContent = css(!!always); } };
  })();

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
