// Covers the top-level document until the service's application has drawn itself, so the user
// never sees its half-built page; after 12 seconds it offers a reload.
import kKoravelMark from '../desktop/koravel_mark.svg';

const kSlowAfter = 12000;

const kOverlayCSS =
    ':host{all:initial;position:fixed;inset:0;z-index:2147482999;display:flex;' +
    'align-items:center;justify-content:center;background:#f5f6f8;color:#35383f;' +
    'font:14px system-ui,-apple-system,"Segoe UI",sans-serif}' +
    '.column{display:grid;justify-items:center;text-align:center}' +
    'svg{margin-bottom:18px}.name{font-size:23px;font-weight:700;margin-bottom:8px}' +
    '.status{color:#686d78}button{margin-top:14px;font:inherit;color:inherit;background:transparent;' +
    'border:1px solid #a9afb9;border-radius:5px;padding:7px 12px;cursor:pointer}' +
    'button[hidden]{display:none}' +
    '@media (prefers-color-scheme:dark){:host{background:#202226;color:#eceef2}' +
    '.status{color:#a9afb9}}';

function drawnOrLoaded(doc) {
  const app = doc.getElementById('app');
  if (app) return app.childElementCount > 0;
  return doc.readyState !== 'loading';
}

export function showLoadingOverlay(win) {
  const doc = win.document;
  const host = doc.createElement('koravel-desktop-loading');
  const shadow = host.attachShadow({mode: 'closed'});
  shadow.innerHTML = `<style>${kOverlayCSS}</style><div class="column">${kKoravelMark}` +
      '<div class="name">Koravel</div><div class="status" role="status">Loading your workspace…</div>' +
      '<button type="button" hidden>Reload</button></div>';
  const status = shadow.querySelector('.status');
  const reload = shadow.querySelector('button');
  reload.addEventListener('click', () => win.location.reload());

  let done = false;
  const slow = win.setTimeout(() => {
    status.textContent = 'Your workspace is taking longer to respond.';
    reload.hidden = false;
  }, kSlowAfter);
  const check = () => {
    if (done) return;
    if (drawnOrLoaded(doc)) {
      done = true;
      watcher.disconnect();
      win.clearTimeout(slow);
      doc.removeEventListener('DOMContentLoaded', check);
      host.remove();
    } else if (doc.documentElement && host.parentNode !== doc.documentElement) {
      doc.documentElement.appendChild(host);
    }
  };
  const watcher = new win.MutationObserver(check);
  watcher.observe(doc, {childList: true, subtree: true});
  doc.addEventListener('DOMContentLoaded', check);
  check();
}
