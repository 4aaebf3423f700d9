// Dragging a window by its marked elements and resizing it at its edges: the page sees the press
// and the first move, and hands the rest of the gesture to the native side with one message.

import {invoke} from './invoke.js';

const primaryButton = 0;
// Bits of MouseEvent.buttons by MouseEvent.button.
const buttonBits = [1, 4, 2, 8, 16];
const twoWayCursor = {
  'se-resize': 'nwse-resize',
  'nw-resize': 'nwse-resize',
  'sw-resize': 'nesw-resize',
  'ne-resize': 'nesw-resize',
  'w-resize': 'ew-resize',
  'e-resize': 'ew-resize',
  'n-resize': 'ns-resize',
  's-resize': 'ns-resize',
};

const state = {
  buttons: 0,
  dragArmed: false,
  dragging: false,
  resizeArmed: false,
  resizing: false,
  edge: '',
  resizable: false,
  savedCursor: null,
  // The click of a gesture the native side took over belongs to that gesture.
  swallowClick: false,
};

function environment() {
  return (window._fenro && window._fenro.environment) || {};
}

function flags() {
  return (window._fenro && window._fenro.flags) || {};
}

export function isMobilePage() {
  const os = environment().OS;
  if (os === 'ios' || os === 'android') return true;
  return /android|iphone|ipad|ipod|iemobile|wpdesktop/i.test(navigator.userAgent || '');
}

export function elementOf(event) {
  const target = event.target;
  if (target instanceof Element) return target;
  if (target && target.parentElement) return target.parentElement;
  return document.body;
}

function styleOf(element, property) {
  return element ? getComputedStyle(element).getPropertyValue(property).trim() : '';
}

function setEdge(edge) {
  if (edge === state.edge) return;
  const body = document.body;
  if (body) {
    if (!state.edge) state.savedCursor = body.style.cursor;
    if (edge) {
      body.style.cursor = twoWayCursor[edge];
    } else {
      body.style.cursor = state.savedCursor || '';
      state.savedCursor = null;
    }
  }
  state.edge = edge;
}

function endGestures() {
  state.dragArmed = false;
  state.dragging = false;
  state.resizeArmed = false;
  state.resizing = false;
}

export function setResizable(resizable) {
  state.resizable = Boolean(resizable);
  if (!state.resizable) {
    state.resizeArmed = false;
    state.resizing = false;
    setEdge('');
  }
}

// The edge under the pointer, or '' when it is near none.
export function edgeAt(x, y) {
  const system = flags().system || {};
  const w = system.resizeHandleWidth || 5;
  const h = system.resizeHandleHeight || 5;
  const c = flags().resizeCornerExtra || 10;
  // The page's scrollbars are not part of the window's edges: the root's client box leaves them out.
  const W = document.documentElement.clientWidth;
  const H = document.documentElement.clientHeight;
  const left = (size) => x < size;
  const right = (size) => x < W && W - x < size;
  const top = (size) => y < size;
  const bottom = (size) => y < H && H - y < size;
  const cw = w + c;
  const ch = h + c;
  if (!(left(cw) || right(cw) || top(ch) || bottom(ch))) return '';
  if (right(cw) && bottom(ch)) return 'se-resize';
  if (left(cw) && bottom(ch)) return 'sw-resize';
  if (left(cw) && top(ch)) return 'nw-resize';
  if (top(ch) && right(cw)) return 'ne-resize';
  if (left(w)) return 'w-resize';
  if (top(h)) return 'n-resize';
  if (bottom(h)) return 's-resize';
  if (right(w)) return 'e-resize';
  return '';
}

function edgesApply() {
  const os = environment().OS;
  return state.resizable && (os === 'windows' || (os === 'linux' && flags().frameless === true));
}

function stop(event) {
  event.stopImmediatePropagation();
  event.preventDefault();
}

function updateButtons(event) {
  if (typeof event.buttons === 'number') {
    state.buttons = event.buttons;
    return;
  }
  const bit = buttonBits[event.button] || 0;
  if (event.type === 'mousedown') state.buttons |= bit;
  else if (event.type === 'mouseup') state.buttons &= ~bit;
}

function insideClientArea(element, event) {
  const root = document.documentElement;
  // The viewport's scrollbars belong to the root and the body alike.
  if (element === root || element === document.body) {
    return event.clientX < root.clientWidth && event.clientY < root.clientHeight;
  }
  const box = element.getBoundingClientRect();
  const x = event.clientX - box.left - element.clientLeft;
  const y = event.clientY - box.top - element.clientTop;
  return x >= 0 && y >= 0 && x < element.clientWidth && y < element.clientHeight;
}

function press(event) {
  state.dragArmed = false;
  state.resizeArmed = false;
  state.swallowClick = false;
  if (environment().OS !== 'windows' && event.detail >= 2) return;
  if (state.edge) {
    state.resizeArmed = true;
    return;
  }
  const element = elementOf(event);
  if (styleOf(element, '--fenro-draggable') === 'drag' && insideClientArea(element, event)) {
    state.dragArmed = true;
  }
}

function move(event) {
  if (state.resizeArmed && state.edge) {
    state.resizeArmed = false;
    state.dragArmed = false;
    state.resizing = true;
    invoke('fenro:resize:' + state.edge);
    stop(event);
    return;
  }
  if (state.dragArmed) {
    state.dragArmed = false;
    state.resizeArmed = false;
    state.dragging = true;
    invoke('fenro:drag');
    stop(event);
    return;
  }
  setEdge(edgesApply() ? edgeAt(event.clientX, event.clientY) : '');
}

function onMouse(event) {
  updateButtons(event);
  const primary = event.button === primaryButton;
  // The system's move/size loop takes the release of the button that began a native gesture, so
  // the page never sees it: the first event without that button held tells it the gesture ended.
  const released = event.type === 'mouseup' && primary;
  const primaryHeld = (state.buttons & buttonBits[primaryButton]) !== 0;
  if ((state.dragging || state.resizing) && !released && !primaryHeld) endGestures();
  if (event.type === 'mousedown' && primary) endGestures();
  if (state.resizing && event.type !== 'mousemove') stop(event);
  else if (state.dragging && (event.type === 'mousedown' || !primary)) stop(event);

  if (event.type === 'mousedown' && primary) press(event);
  else if (event.type === 'mousemove') move(event);
  else if (event.type === 'mouseup' && primary) {
    if (state.dragging || state.resizing) state.swallowClick = true;
    endGestures();
  }
}

function onAfterGesture(event) {
  if (state.dragging || state.resizing) {
    stop(event);
    return;
  }
  if (event.type === 'click' && state.swallowClick) {
    state.swallowClick = false;
    stop(event);
    return;
  }
  if (event.type === 'dblclick' && environment().OS === 'darwin' && window.top === window) {
    if (styleOf(elementOf(event), '--fenro-draggable') === 'drag') {
      stop(event);
      invoke('fenro:drag:doubleclick');
    }
  }
}

let installed = false;

function install() {
  if (installed) return true;
  if (!document.documentElement) return false;
  for (const type of ['mousedown', 'mousemove', 'mouseup']) {
    window.addEventListener(type, onMouse, true);
  }
  for (const type of ['click', 'contextmenu', 'dblclick']) {
    window.addEventListener(type, onAfterGesture, true);
  }
  installed = true;
  return true;
}

export function installDragAndResize() {
  if (isMobilePage()) return;
  if (install()) return;
  document.addEventListener('DOMContentLoaded', install, {once: true});
  let tries = 0;
  const timer = setInterval(() => {
    if (install() || ++tries >= 100) clearInterval(timer);
  }, 50);
}
