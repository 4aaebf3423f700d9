// The page's one stream session: its id and generation, its connections and the poll loop that
// brings every connection's frames. Kept on window._fenro, so that a second copy of the runtime
// in the page shares it.

import {withPageToken} from './page_token.js';
import {randomId} from './random_id.js';
import {parsePollAnswer, pause, streamURL} from './stream_wire.js';

const generationMarker = '__fenro_stream_generation__:';
const generationItem = '__fenro_stream_generation';
// The poll's pause after a passing failure: 250 ms, doubling up to 5 s.
const firstPollPause = 250;
const longestPollPause = 5000;
const passingStatuses = new Set([408, 425, 429]);

function usableGeneration(text) {
  if (typeof text !== 'string' || !/^[0-9]+$/.test(text)) return 0;
  const value = Number(text);
  return Number.isSafeInteger(value) && value > 0 ? value : 0;
}

// Grows with every load in the same browsing context, even when the clock goes back: the
// previous load left its generation in the window's name and in session storage.
export function pageGeneration() {
  const origin = performance && performance.timeOrigin ? performance.timeOrigin : Date.now();
  const fromClock = Math.max(1, Math.floor(origin * 1000));
  const name = window.name || '';
  const marked = name.lastIndexOf(generationMarker);
  let previous = marked >= 0 ? usableGeneration(name.slice(marked + generationMarker.length)) : 0;
  try {
    previous = Math.max(previous, usableGeneration(sessionStorage.getItem(generationItem)));
  } catch {
    // Storage may be refused to the page.
  }
  const generation = previous > 0 ? Math.max(previous + 1, fromClock) : fromClock;
  try {
    sessionStorage.setItem(generationItem, String(generation));
  } catch {
    // As above.
  }
  window.name =
    (marked >= 0 ? name.slice(0, marked) : name) + generationMarker + String(generation);
  return generation;
}

export function streamSession() {
  const shared = window._fenro || (window._fenro = {});
  if (!shared.__stream) {
    shared.__stream = {
      session: randomId(),
      generation: typeof window.document === 'object' ? pageGeneration() : 1,
      nextConnID: 1,
      connections: new Map(),
      polling: false,
      pollAbort: null,
    };
  }
  return shared.__stream;
}

function everyConnection(session, act) {
  for (const connection of Array.from(session.connections.values())) act(connection);
}

function deliver(session, frame) {
  const connection = session.connections.get(frame.connID);
  if (connection) connection.__receiveFrame(frame.kind, frame.data);
}

async function pollLoop(session, abort) {
  let wait = 0;
  // A passing failure: pause and poll again, unless the loop has nothing left to serve.
  const pauseAfterFailure = async () => {
    if (abort.signal.aborted || session.connections.size === 0) return false;
    wait = wait === 0 ? firstPollPause : Math.min(wait * 2, longestPollPause);
    return pause(wait, abort.signal);
  };
  while (!abort.signal.aborted && session.connections.size > 0) {
    let response;
    try {
      response = await fetch(streamURL('/fenro/stream/poll'), {
        headers: withPageToken({
          'x-fenro-stream-session': session.session,
          'x-fenro-stream-generation': String(session.generation),
        }),
        cache: 'no-store',
        signal: abort.signal,
      });
    } catch {
      if (await pauseAfterFailure()) continue;
      return;
    }
    if (response.status === 410) {
      everyConnection(session, (c) => c.__finish(1001, 'session closed', false));
      return;
    }
    if (!response.ok) {
      const status = response.status;
      if (passingStatuses.has(status) || (status >= 500 && status <= 599)) {
        if (await pauseAfterFailure()) continue;
        return;
      }
      everyConnection(session, (c) => c.__fail(new Error('stream poll failed: ' + status)));
      return;
    }
    wait = 0;
    if (response.status !== 200) continue;
    let body;
    try {
      body = await response.arrayBuffer();
    } catch {
      if (abort.signal.aborted) return;
      everyConnection(session, (c) => c.__fail(new Error('stream poll response body failed')));
      return;
    }
    const frames = parsePollAnswer(body);
    if (!frames) {
      everyConnection(session, (c) => c.__finish(1002, 'unrecognised stream framing', false));
      return;
    }
    for (const frame of frames) deliver(session, frame);
  }
}

// Starts the poll loop unless one runs; a loop that ends with connections left (one opened as
// the last loop was aborted) is followed by a new one.
export function startPolling(session) {
  if (session.polling) return;
  session.polling = true;
  const abort = new AbortController();
  session.pollAbort = abort;
  pollLoop(session, abort)
    .catch(() => undefined)
    .then(() => {
      session.polling = false;
      if (session.pollAbort === abort) session.pollAbort = null;
      if (session.connections.size > 0) startPolling(session);
    });
}

export function stopPollingWhenIdle(session) {
  if (session.connections.size === 0 && session.pollAbort) session.pollAbort.abort();
}
