// The runtime-call client: a call is a POST of {object, method, args} to the asset host's runtime
// path, in numbered parts when its text is large, and its answer is read by its content type.

import {withPageToken} from './page_token.js';
import {randomId} from './random_id.js';

export const objectNames = Object.freeze({
  Call: 0,
  Clipboard: 1,
  Application: 2,
  Events: 3,
  ContextMenu: 4,
  Dialog: 5,
  Window: 6,
  Screens: 7,
  System: 8,
  Browser: 9,
  CancelCall: 10,
  IOS: 11,
  Android: 12,
});

export const clientId = randomId();

// The native side takes parts of at most a mebibyte; half of that keeps every part well inside.
export const callPartSize = 524288;

export class RuntimeError extends Error {
  constructor(message, options) {
    super(message, options);
    this.name = 'RuntimeError';
  }
}

let transport = null;

export function setTransport(custom) {
  transport = custom;
}

export function getTransport() {
  return transport;
}

function origin() {
  return window.location.origin;
}

function isJSON(response) {
  return (response.headers.get('Content-Type') || '').includes('application/json');
}

async function errorOf(response) {
  if (!isJSON(response)) return new Error(await response.text());
  const body = await response.json();
  const options = {cause: body ? body.cause : undefined};
  const message = body ? body.message : undefined;
  switch (body ? body.kind : undefined) {
    case 'ReferenceError':
      return new ReferenceError(message, options);
    case 'TypeError':
      return new TypeError(message, options);
    case 'RuntimeError':
      return new RuntimeError(message, options);
    default:
      return new Error(message, options);
  }
}

async function answerOf(response) {
  if (!response.ok) throw await errorOf(response);
  return isJSON(response) ? response.json() : response.text();
}

async function sendInParts(url, headers, text) {
  const bytes = new TextEncoder().encode(text);
  const total = Math.ceil(bytes.length / callPartSize);
  const chunkId = randomId();
  const part = (index) =>
    fetch(url, {
      method: 'POST',
      headers: {
        ...headers,
        'x-fenro-chunk-id': chunkId,
        'x-fenro-chunk-index': String(index),
        'x-fenro-chunk-total': String(total),
      },
      body: bytes.subarray(index * callPartSize, (index + 1) * callPartSize),
    });
  for (let index = 0; index < total - 1; index++) {
    const response = await part(index);
    if (!response.ok) throw new Error(await response.text());
  }
  return part(total - 1);
}

// One runtime call; the window name is empty for the calling window.
export async function runtimeCall(object, method, windowName, args) {
  if (transport) return transport.call(object, method, windowName, args);
  const url = origin() + '/fenro/runtime';
  const body = {object, method};
  if (args !== null && args !== undefined) body.args = args;
  const text = JSON.stringify(body);
  const headers = withPageToken({
    'x-fenro-client-id': clientId,
    'Content-Type': 'application/json',
  });
  if (windowName) headers['x-fenro-window-name'] = windowName;
  const response =
    text.length > callPartSize
      ? await sendInParts(url, headers, text)
      : await fetch(url, {method: 'POST', headers, body: text});
  return answerOf(response);
}

// A calls maker for one object: caller(method, args) for the window of that name (empty: the
// calling window).
export function newRuntimeCaller(object, windowName = '') {
  return (method, args) => runtimeCall(object, method, windowName, args);
}
