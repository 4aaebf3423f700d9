// When the browser's own context menu may appear, and when a native one opens instead.

import {elementOf} from './drag_resize.js';
import {ContextMenu} from './objects.js';

function styleOf(element, property) {
  return getComputedStyle(element).getPropertyValue(property).trim();
}

function selectionCovers(element) {
  const selection = window.getSelection();
  if (!selection || selection.isCollapsed || selection.toString().length === 0) return false;
  for (let i = 0; i < selection.rangeCount; i++) {
    for (const rect of selection.getRangeAt(i).getClientRects()) {
      if (document.elementFromPoint(rect.left, rect.top) === element) return true;
    }
  }
  return false;
}

function editableField(element) {
  if (!(element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement)) return false;
  let hasSelection = false;
  try {
    hasSelection = element.selectionStart !== element.selectionEnd;
  } catch {
    // Inputs of kinds without text selection.
  }
  return hasSelection || !(element.readOnly || element.disabled);
}

function browserMenuAllowed(element) {
  const environment = (window._fenro && window._fenro.environment) || {};
  if (environment.Debug === true) return true;
  const policy = styleOf(element, '--default-contextmenu');
  if (policy === 'show') return true;
  if (policy === 'hide') return false;
  return element.isContentEditable || selectionCovers(element) || editableField(element);
}

function onContextMenu(event) {
  const element = elementOf(event);
  if (!element) return;
  const menu = styleOf(element, '--custom-contextmenu');
  if (menu) {
    event.preventDefault();
    ContextMenu.Open({
      id: menu,
      x: event.clientX,
      y: event.clientY,
      data: styleOf(element, '--custom-contextmenu-data'),
    }).catch(() => undefined);
    return;
  }
  if (!browserMenuAllowed(element)) event.preventDefault();
}

export function installContextMenuPolicy() {
  window.addEventListener('contextmenu', onContextMenu);
}
