// The page areas that act as the window's title bar and caption buttons, reported to the native
// side whenever they change, so that a window without a frame still has them.

import {invoke} from './invoke.js';

const kinds = new Set(['caption', 'minimize', 'maximize', 'close']);

function kindOf(element) {
  if (!element) return '';
  const kind = getComputedStyle(element)
    .getPropertyValue('--fenro-non-client-region')
    .trim()
    .toLowerCase();
  return kinds.has(kind) ? kind : '';
}

function shown(element) {
  const style = getComputedStyle(element);
  return (
    style.display !== 'none' &&
    style.visibility !== 'hidden' &&
    style.contentVisibility !== 'hidden'
  );
}

// The region record of the page now, with the elements it was made from.
export function frameRegions() {
  const ratio = window.devicePixelRatio || 1;
  const candidates = [document.documentElement];
  if (document.body) candidates.push(document.body, ...document.body.querySelectorAll('*'));
  const regions = [];
  const elements = [];
  for (const element of candidates) {
    const kind = kindOf(element);
    // The property is inherited: only the outermost element of a kind is the region.
    if (!kind || kindOf(element.parentElement) === kind || !shown(element)) continue;
    const box = element.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) continue;
    const region = {
      kind,
      left: Math.floor(box.left * ratio),
      top: Math.floor(box.top * ratio),
      right: Math.ceil(box.right * ratio),
      bottom: Math.ceil(box.bottom * ratio),
    };
    if (region.right <= region.left || region.bottom <= region.top) continue;
    regions.push(region);
    elements.push(element);
  }
  return {record: {version: 1, regions}, elements};
}

function track() {
  let lastSent = null;
  let frameQueued = false;
  const sizes = new ResizeObserver(() => queue());
  let watched = new Set();

  function evaluate() {
    frameQueued = false;
    const {record, elements} = frameRegions();
    // Only the elements that came or went: observing one again reports it again, every frame.
    const now = new Set(elements);
    for (const element of watched) if (!now.has(element)) sizes.unobserve(element);
    for (const element of now) if (!watched.has(element)) sizes.observe(element);
    watched = now;
    const text = JSON.stringify(record);
    if (text === lastSent) return;
    lastSent = text;
    invoke('fenro:non-client-region:' + text);
  }
  function queue() {
    if (frameQueued) return;
    frameQueued = true;
    requestAnimationFrame(evaluate);
  }

  new MutationObserver(queue).observe(document.documentElement, {
    attributes: true,
    childList: true,
    subtree: true,
  });
  window.addEventListener('resize', queue);
  window.addEventListener('scroll', queue, true);
  if (window.visualViewport) {
    window.visualViewport.addEventListener('resize', queue);
    window.visualViewport.addEventListener('scroll', queue);
  }
  queue();
}

function startWhenReady() {
  const environment = window._fenro && window._fenro.environment;
  const flags = (window._fenro && window._fenro.flags) || {};
  if (!environment || environment.OS !== 'windows' || flags.nonClientRegionTracking !== true) {
    return;
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', track, {once: true});
  } else {
    track();
  }
}

export function installFrameRegions() {
  if (window._fenro && window._fenro.environment) {
    startWhenReady();
  } else {
    window.addEventListener('fenro:runtime-config-ready', startWhenReady, {once: true});
  }
}
