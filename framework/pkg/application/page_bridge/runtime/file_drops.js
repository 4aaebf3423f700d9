// File drops onto marked elements: the target under a drag is highlighted, and a drop is handed
// to the native side, which knows the files' paths.

const targetSelector = '[data-file-drop-target]';
const activeClass = 'file-drop-target-active';

let highlighted = null;
let enterCount = 0;
let nativeDragArmed = false;

function dropsEnabled() {
  const flags = (window._fenro && window._fenro.flags) || {};
  return flags.enableFileDrop !== false;
}

function targetAt(x, y) {
  const element = document.elementFromPoint(x, y);
  return element ? element.closest(targetSelector) : null;
}

function highlight(target) {
  if (target === highlighted) return;
  if (highlighted) highlighted.classList.remove(activeClass);
  highlighted = target;
  if (target) target.classList.add(activeClass);
}

function carriesFiles(event) {
  const types = event.dataTransfer && event.dataTransfer.types;
  return Boolean(types && Array.from(types).includes('Files'));
}

function onDragEnterOrOver(event) {
  if (!carriesFiles(event)) return;
  if (event.type === 'dragenter') enterCount++;
  event.preventDefault();
  if (!dropsEnabled()) {
    event.dataTransfer.dropEffect = 'none';
    return;
  }
  const target = targetAt(event.clientX, event.clientY);
  highlight(target);
  event.dataTransfer.dropEffect = target ? 'copy' : 'none';
}

function onDragLeave(event) {
  if (!carriesFiles(event) || !event.relatedTarget) return;
  enterCount--;
  if (enterCount <= 0 || (highlighted && !highlighted.contains(event.relatedTarget))) {
    highlight(null);
    enterCount = 0;
  }
}

function onDrop(event) {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  if (!dropsEnabled()) return;
  enterCount = 0;
  highlight(null);
  const webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.postMessageWithAdditionalObjects !== 'function') return;
  const files = Array.from(event.dataTransfer.files || []);
  if (files.length === 0) return;
  webview.postMessageWithAdditionalObjects(`file:drop:${event.clientX}:${event.clientY}`, files);
}

export function installFileDrops() {
  const root = document.documentElement;
  root.addEventListener('dragenter', onDragEnterOrOver);
  root.addEventListener('dragover', onDragEnterOrOver);
  root.addEventListener('dragleave', onDragLeave);
  root.addEventListener('drop', onDrop);
}

// The native road, while the platform itself handles a file drag over the window.
export function handleDragEnter() {
  nativeDragArmed = dropsEnabled();
}

export function handleDragOver(x, y) {
  if (nativeDragArmed) highlight(targetAt(x, y));
}

export function handleDragLeave() {
  nativeDragArmed = false;
  highlight(null);
}

// Hands dropped files to the native side with the target they fell on; a drop beside every
// target is not one.
export function platformFileDrop(windowAPI, filenames, x, y) {
  if (!dropsEnabled()) return undefined;
  const target = targetAt(x, y);
  if (!target) return undefined;
  const attributes = {};
  for (const attribute of target.attributes) attributes[attribute.name] = attribute.value;
  const sent = windowAPI.FilesDropped({
    filenames,
    x,
    y,
    elementDetails: {id: target.id, classList: Array.from(target.classList), attributes},
  });
  highlight(null);
  return sent;
}
