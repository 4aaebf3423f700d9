// Hides the service's built-in chat dock (the client has windows and tabs for the chat) from the
// first paint on; the page's own styles take over after DOMContentLoaded.

export function addEarlyStyle(win) {
  const doc = win.document;
  const style = doc.createElement('style');
  style.id = 'koravel-desktop-early';
  style.textContent = '.chat-dock:not(.chat-app-mode){display:none!important}';
  const attach = () => {
    if (doc.documentElement && style.parentNode !== doc.documentElement) {
      doc.documentElement.appendChild(style);
    }
  };
  const watcher = new win.MutationObserver(attach);
  watcher.observe(doc, {childList: true, subtree: true});
  attach();
  doc.addEventListener('DOMContentLoaded', () => watcher.disconnect(), {once: true});
}
