// A connection to a native stream handler with the shape and events of a browser WebSocket,
// carried by the page's stream session.

import {startPolling, stopPollingWhenIdle, streamSession} from './stream_session.js';
import {frameKind, maxBatchMessages, sendFrame, sendMessages} from './stream_wire.js';

const CONNECTING = 0;
const OPEN = 1;
const CLOSING = 2;
const CLOSED = 3;
const noBytes = new Uint8Array(0);

function bytesOf(data) {
  if (typeof data === 'string') return new TextEncoder().encode(data);
  if (ArrayBuffer.isView(data)) {
    return new Uint8Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength));
  }
  if (data instanceof ArrayBuffer) return new Uint8Array(data.slice(0));
  return new TextEncoder().encode(String(data));
}

export class FenroSocket extends EventTarget {
  static CONNECTING = CONNECTING;
  static OPEN = OPEN;
  static CLOSING = CLOSING;
  static CLOSED = CLOSED;

  #session;
  #id;
  #chain = Promise.resolve();
  #queue = [];
  #flushing = false;
  #openAbort = new AbortController();
  #sendAbort = new AbortController();

  constructor(name) {
    super();
    this.CONNECTING = CONNECTING;
    this.OPEN = OPEN;
    this.CLOSING = CLOSING;
    this.CLOSED = CLOSED;
    this.name = String(name);
    this.readyState = CONNECTING;
    this.protocol = '';
    this.extensions = '';
    this.binaryType = 'arraybuffer';
    this.bufferedAmount = 0;
    this.url =
      typeof window === 'object' && window.location
        ? window.location.origin + '/fenro/stream/poll#' + encodeURIComponent(this.name)
        : '';
    // Set by a JSON stream: data messages are decoded before they are handed on.
    this.decoder = null;

    this.#session = streamSession();
    this.#id = this.#session.nextConnID++;
    this.#session.connections.set(this.#id, this);
    const signal = this.#openAbort.signal;
    this.#chain = this.#chain
      .then(() => sendFrame(this.#session, this.#id, frameKind.open, noBytes, this.name, signal))
      .catch((e) => this.__fail(e));
    startPolling(this.#session);
  }

  send(data) {
    if (this.readyState === CONNECTING) {
      throw new DOMException('Still in CONNECTING state.', 'InvalidStateError');
    }
    if (this.readyState !== OPEN) return;
    let message;
    if (typeof Blob !== 'undefined' && data instanceof Blob) {
      message = {size: data.size, bytes: data.arrayBuffer().then((b) => new Uint8Array(b))};
    } else {
      const bytes = bytesOf(data);
      message = {size: bytes.length, bytes};
    }
    this.bufferedAmount += message.size;
    this.#queue.push(message);
    if (!this.#flushing) {
      this.#flushing = true;
      this.#chain = this.#chain.then(() => this.#flush());
    }
  }

  async #flush() {
    try {
      while (this.#queue.length > 0) {
        const taken = this.#queue.splice(0, maxBatchMessages);
        const messages = await Promise.all(taken.map((m) => m.bytes));
        // A blob still being read when the connection closed is abandoned.
        if (this.readyState === CLOSED) return;
        await sendMessages(this.#session, this.#id, messages, this.#sendAbort.signal);
        let sent = 0;
        for (const m of taken) sent += m.size;
        this.bufferedAmount = Math.max(0, this.bufferedAmount - sent);
      }
    } catch (e) {
      this.__fail(e);
    } finally {
      this.#flushing = false;
    }
  }

  close(code = 1000, reason = '') {
    if (this.readyState === CLOSING || this.readyState === CLOSED) return;
    this.readyState = CLOSING;
    this.#queue = [];
    this.bufferedAmount = 0;
    this.#openAbort.abort();
    this.#sendAbort.abort();
    this.#chain = this.#chain
      .then(() => sendFrame(this.#session, this.#id, frameKind.close, noBytes))
      .catch(() => undefined)
      .then(() => this.__finish(code, reason, true));
  }

  // The poll loop's deliveries; named so that another copy of the runtime reaches them too.
  __receiveFrame(kind, data) {
    switch (kind) {
      case frameKind.data:
        if (this.readyState === OPEN) this.#message(data);
        break;
      case frameKind.open:
        if (this.readyState !== CONNECTING) break;
        this.readyState = OPEN;
        this.dispatchEvent(new Event('open'));
        break;
      case frameKind.close:
        this.__finish(1000, '', true);
        break;
      case frameKind.error:
        this.__fail(new Error(new TextDecoder().decode(data)));
        break;
    }
  }

  #message(data) {
    let value;
    if (this.decoder) {
      try {
        value = this.decoder(data);
      } catch {
        this.dispatchEvent(new Event('error'));
        return;
      }
    } else if (this.binaryType === 'blob') {
      value = new Blob([data]);
    } else {
      value = data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength);
    }
    this.dispatchEvent(new MessageEvent('message', {data: value}));
  }

  __finish(code, reason, wasClean) {
    if (this.readyState === CLOSED) return;
    this.readyState = CLOSED;
    this.#openAbort.abort();
    this.#sendAbort.abort();
    this.#session.connections.delete(this.#id);
    stopPollingWhenIdle(this.#session);
    this.#queue = [];
    this.dispatchEvent(new CloseEvent('close', {code, reason, wasClean}));
  }

  __fail(error) {
    if (this.readyState === CLOSING || this.readyState === CLOSED) return;
    this.dispatchEvent(new Event('error'));
    this.__finish(1006, error && error.message ? error.message : String(error), false);
  }
}

// onopen, onmessage, onclose and onerror: setting one replaces the handler set before.
for (const type of ['open', 'message', 'close', 'error']) {
  const key = Symbol(type);
  Object.defineProperty(FenroSocket.prototype, 'on' + type, {
    get() {
      return this[key] ? this[key].handler : null;
    },
    set(handler) {
      if (this[key]) this.removeEventListener(type, this[key].listener);
      this[key] = null;
      if (typeof handler !== 'function') return;
      const listener = (event) => handler.call(this, event);
      this[key] = {handler, listener};
      this.addEventListener(type, listener);
    },
    configurable: true,
    enumerable: true,
  });
}
