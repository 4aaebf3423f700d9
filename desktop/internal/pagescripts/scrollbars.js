// Thin scrollbars that show while an element is hovered or scrolling, or always when the user asks
// for them. For a document the controller is kept on the window, so a second set-up only updates it.

const kThumb = 'var(--text-muted,var(--muted,#7a869a))';
const kScrollingFor = 900;

function scrollbarCSS(always) {
  return `*{scrollbar-width:auto!important;scrollbar-color:auto!important;` +
      `--koravel-scrollbar-thumb:${always ? kThumb : 'transparent'}}` +
      `*:hover,*[data-koravel-scrolling]{--koravel-scrollbar-thumb:${kThumb}}` +
      `*::-webkit-scrollbar{width:10px!important;height:10px!important;background:transparent!important}` +
      `*::-webkit-scrollbar-track,*::-webkit-scrollbar-corner{background:transparent!important}` +
      `*::-webkit-scrollbar-button{display:none!important;width:0!important;height:0!important}` +
      `*::-webkit-scrollbar-thumb{background-color:var(--koravel-scrollbar-thumb)!important;` +
      `border:2px solid transparent!important;border-radius:8px!important;` +
      `background-clip:padding-box!important;min-width:24px!important;min-height:24px!important}` +
      `@supports not selector(::-webkit-scrollbar){*{scrollbar-width:thin!important;` +
      `scrollbar-color:var(--koravel-scrollbar-thumb) transparent!important}}` +
      `@media (forced-colors:active){*{scrollbar-color:auto!important}` +
      `*::-webkit-scrollbar-thumb{background-color:CanvasText!important}}`;
}

export function scrollbarStyling(win, always, root = win.document) {
  const forDocument = root === win.document;
  if (forDocument && win.__koravelScrollbars) {
    win.__koravelScrollbars.update(always);
    return win.__koravelScrollbars;
  }
  const doc = win.document;
  const style = doc.createElement('style');
  style.setAttribute('data-koravel-scrollbars', '');
  style.textContent = scrollbarCSS(always);
  const attach = () => {
    const parent = forDocument ? doc.documentElement : root;
    if (parent && style.parentNode !== parent) parent.appendChild(style);
  };
  // The page may replace its document element or drop the style with its content.
  const watcher = new win.MutationObserver(attach);
  watcher.observe(forDocument ? doc : root, {childList: true, subtree: forDocument});
  attach();

  const timers = new Map();
  const onScroll = (event) => {
    const element = event.target === doc || event.target === root ? doc.documentElement : event.target;
    if (!element || typeof element.setAttribute !== 'function') return;
    element.setAttribute('data-koravel-scrolling', '');
    win.clearTimeout(timers.get(element));
    timers.set(element, win.setTimeout(() => {
      timers.delete(element);
      element.removeAttribute('data-koravel-scrolling');
    }, kScrollingFor));
  };
  root.addEventListener('scroll', onScroll, {capture: true, passive: true});

  const controller = {
    update(next) {
      style.textContent = scrollbarCSS(next);
    },
    dispose() {
      watcher.disconnect();
      style.remove();
      root.removeEventListener('scroll', onScroll, {capture: true});
      for (const [element, timer] of timers) {
        win.clearTimeout(timer);
        element.removeAttribute('data-koravel-scrolling');
      }
      timers.clear();
      win.removeEventListener('pagehide', controller.dispose);
      if (forDocument && win.__koravelScrollbars === controller) delete win.__koravelScrollbars;
    },
  };
  win.addEventListener('pagehide', controller.dispose);
  if (forDocument) win.__koravelScrollbars = controller;
  return controller;
}
