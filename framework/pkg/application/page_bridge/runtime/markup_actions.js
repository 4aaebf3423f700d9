// Actions declared in markup: elements that emit an event, call a window method or open an
// address when triggered, optionally after the user confirms.

import {Emit} from './events.js';
import {Browser, Dialogs} from './objects.js';
import {Window} from './window_api.js';

const actions = ['fnm-event', 'fnm-window', 'fnm-openurl'];
const selector = actions.flatMap((name) => [`[${name}]`, `[data-${name}]`]).join(',');

// Whether listeners can be removed through an abort signal, tested once.
const abortableListeners = (() => {
  let supported = false;
  try {
    const options = Object.defineProperty({}, 'signal', {
      get() {
        supported = true;
        return undefined;
      },
    });
    const probe = new EventTarget();
    probe.addEventListener('probe', () => {}, options);
  } catch {
    supported = false;
  }
  return supported;
})();

let controller = null;
let added = [];

function attribute(element, name) {
  return element.getAttribute(name) ?? element.getAttribute('data-' + name);
}

function act(element) {
  const event = attribute(element, 'fnm-event');
  if (event) Emit(event).catch(() => undefined);
  const method = attribute(element, 'fnm-window');
  if (method) {
    const target = attribute(element, 'fnm-target-window') || '';
    const api = target ? Window.Get(target) : Window;
    try {
      Promise.resolve(api[method]()).catch(() => undefined);
    } catch {
      // An unknown method name acts as nothing.
    }
  }
  const url = attribute(element, 'fnm-openurl');
  if (url) Browser.OpenURL(url).catch(() => undefined);
}

function onTrigger(element) {
  const confirmation = attribute(element, 'fnm-confirm');
  if (confirmation === null) {
    act(element);
    return;
  }
  Dialogs.Question({
    Title: 'Confirm',
    Message: confirmation,
    Detached: false,
    Buttons: [{Label: 'Yes'}, {Label: 'No', IsDefault: true}],
  })
    .then((answer) => {
      if (answer === 'Yes') act(element);
    })
    .catch(() => undefined);
}

export function Reload() {
  if (controller) controller.abort();
  for (const [element, type, listener] of added) element.removeEventListener(type, listener);
  added = [];
  controller = abortableListeners ? new AbortController() : null;
  for (const element of document.querySelectorAll(selector)) {
    const triggers = (attribute(element, 'fnm-trigger') || 'click').split(/\s+/).filter(Boolean);
    const listener = () => onTrigger(element);
    for (const type of triggers) {
      if (controller) {
        element.addEventListener(type, listener, {signal: controller.signal});
      } else {
        element.addEventListener(type, listener);
        added.push([element, type, listener]);
      }
    }
  }
}

export function Enable() {
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', Reload, {once: true});
  } else {
    Reload();
  }
}
