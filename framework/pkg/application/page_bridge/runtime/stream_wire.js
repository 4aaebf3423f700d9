// The page's side of the streams' long-polling wire: frames and batches posted to the send path,
// parts for large bodies, pauses on "429", and the framing of poll answers.

import {withPageToken} from './page_token.js';
import {randomId} from './random_id.js';

export const streamPartSize = 524288;
export const maxBatchMessages = 4096;
export const frameKind = Object.freeze({data: 0, open: 1, close: 2, error: 3});

const magic = [0x46, 0x53, 0x31, 0x00];
// The send road's pause after a "429": 1 ms, doubling up to 50 ms.
const firstSendPause = 1;
const longestSendPause = 50;

export class AbortError extends Error {
  constructor() {
    super('stream request cancelled');
    this.name = 'AbortError';
  }
}

export function streamURL(path) {
  return window.location.origin + path;
}

// Waits ms milliseconds; an abort ends the wait early with false.
export function pause(ms, signal) {
  return new Promise((resolve) => {
    if (signal && signal.aborted) {
      resolve(false);
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      resolve(false);
    };
    const timer = setTimeout(() => {
      if (signal) signal.removeEventListener('abort', onAbort);
      resolve(true);
    }, ms);
    if (signal) signal.addEventListener('abort', onAbort, {once: true});
  });
}

function nextSendPause(previous) {
  return previous === 0 ? firstSendPause : Math.min(previous * 2, longestSendPause);
}

async function post(headers, body, signal) {
  if (signal && signal.aborted) throw new AbortError();
  try {
    return await fetch(streamURL('/fenro/stream/send'), {
      method: 'POST',
      headers: withPageToken({...headers}),
      body,
      signal,
    });
  } catch (e) {
    if (signal && signal.aborted) throw new AbortError();
    throw e;
  }
}

async function postUntilTaken(headers, body, signal) {
  let wait = 0;
  for (;;) {
    const response = await post(headers, body, signal);
    if (response.status !== 429) {
      if (!response.ok) throw new Error(await response.text());
      return response;
    }
    wait = nextSendPause(wait);
    if (!(await pause(wait, signal))) throw new AbortError();
  }
}

export function frameHeaders(session, connID, kind, name) {
  const headers = {
    'x-fenro-stream-session': session.session,
    'x-fenro-stream-generation': String(session.generation),
    'x-fenro-stream-conn': String(connID),
    'x-fenro-stream-kind': String(kind),
    'Content-Type': 'application/octet-stream',
  };
  if (kind === frameKind.open) headers['x-fenro-stream-name'] = name;
  return headers;
}

// One frame, in parts under a chunk id of its own when its body is larger than a part.
export async function sendFrame(session, connID, kind, bytes, name, signal) {
  const headers = frameHeaders(session, connID, kind, name);
  if (bytes.length <= streamPartSize) {
    await postUntilTaken(headers, bytes, signal);
    return;
  }
  const chunk = randomId();
  const total = Math.ceil(bytes.length / streamPartSize);
  for (let index = 0; index < total; index++) {
    await postUntilTaken(
      {
        ...headers,
        'x-fenro-stream-chunk': chunk,
        'x-fenro-stream-chunk-index': String(index),
        'x-fenro-stream-chunk-total': String(total),
      },
      bytes.subarray(index * streamPartSize, (index + 1) * streamPartSize),
      signal,
    );
  }
}

export function encodeBatch(messages) {
  let size = 4;
  for (const message of messages) size += 4 + message.length;
  const body = new Uint8Array(size);
  const view = new DataView(body.buffer);
  view.setUint32(0, messages.length);
  let at = 4;
  for (const message of messages) {
    view.setUint32(at, message.length);
    body.set(message, at + 4);
    at += 4 + message.length;
  }
  return body;
}

// Several data messages in one request; a receiver that is behind takes a leading part of them
// and says how many, and the rest follows after a pause.
export async function sendBatch(session, connID, messages, signal) {
  if (messages.length === 0 || messages.length > maxBatchMessages) {
    throw new Error('invalid stream batch size');
  }
  let left = messages;
  let wait = 0;
  for (;;) {
    const headers = {
      ...frameHeaders(session, connID, frameKind.data),
      'x-fenro-stream-batch': String(left.length),
    };
    const response = await post(headers, encodeBatch(left), signal);
    if (response.status !== 429) {
      if (!response.ok) throw new Error(await response.text());
      return;
    }
    const header = response.headers.get('x-fenro-stream-batch');
    const delivered = header === null ? 0 : Number(header);
    if (!Number.isInteger(delivered) || delivered < 0 || delivered > left.length - 1) {
      throw new Error('invalid stream batch acknowledgement');
    }
    left = left.slice(delivered);
    wait = nextSendPause(wait);
    if (!(await pause(wait, signal))) throw new AbortError();
  }
}

// Sends queued messages in order: large ones alone in parts, runs of small ones as batches.
export async function sendMessages(session, connID, messages, signal) {
  let at = 0;
  while (at < messages.length) {
    if (messages[at].length > streamPartSize) {
      await sendFrame(session, connID, frameKind.data, messages[at], undefined, signal);
      at++;
      continue;
    }
    let end = at;
    let bodySize = 4;
    while (
      end < messages.length &&
      end - at < maxBatchMessages &&
      messages[end].length <= streamPartSize &&
      bodySize + 4 + messages[end].length <= streamPartSize
    ) {
      bodySize += 4 + messages[end].length;
      end++;
    }
    // A message too large to share a batch body still fits a frame of its own.
    if (end - at <= 1) {
      await sendFrame(session, connID, frameKind.data, messages[at], undefined, signal);
      at++;
    } else {
      await sendBatch(session, connID, messages.slice(at, end), signal);
      at = end;
    }
  }
}

// The frames of a poll answer, or null when the body is not framed as the wire frames it.
export function parsePollAnswer(buffer) {
  const bytes = new Uint8Array(buffer);
  if (bytes.length < 9) return null;
  for (let i = 0; i < 4; i++) if (bytes[i] !== magic[i]) return null;
  if ((bytes[4] & ~1) !== 0) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const count = view.getUint32(5);
  const frames = [];
  let at = 9;
  for (let i = 0; i < count; i++) {
    if (at + 9 > bytes.length) return null;
    const connID = view.getUint32(at);
    const kind = bytes[at + 4];
    const length = view.getUint32(at + 5);
    if (kind > frameKind.error) return null;
    at += 9;
    if (length > bytes.length - at) return null;
    frames.push({connID, kind, data: bytes.slice(at, at + length)});
    at += length;
  }
  return at === bytes.length ? frames : null;
}
