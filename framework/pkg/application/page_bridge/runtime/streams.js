// Streams by name: the page's own factory when it defines one, else a FenroSocket; and streams
// whose messages are JSON values.

import {FenroSocket} from './fenro_socket.js';

export {FenroSocket};

export function Stream(name) {
  const factory = window._fenro && window._fenro.streamFactory;
  return typeof factory === 'function' ? factory(name) : new FenroSocket(name);
}

function parseJSON(data) {
  const text = typeof data === 'string' ? data : new TextDecoder().decode(data);
  return JSON.parse(text);
}

// A socket of the page's factory: message listeners get the parsed value, one parse per message
// shared by them all; a message that does not parse is an error event instead.
function decodeForeignSocket(socket) {
  socket.binaryType = 'arraybuffer';
  const listeners = new Set();
  let handler = null;
  const addEventListener = socket.addEventListener.bind(socket);
  const removeEventListener = socket.removeEventListener.bind(socket);
  const onRawMessage = (event) => {
    let data;
    try {
      data = parseJSON(event.data);
    } catch {
      socket.dispatchEvent(new Event('error'));
      return;
    }
    const decoded = new MessageEvent('message', {data});
    for (const listener of Array.from(listeners)) {
      if (typeof listener === 'function') listener.call(socket, decoded);
      else listener.handleEvent(decoded);
    }
    if (handler) handler.call(socket, decoded);
  };
  addEventListener('message', onRawMessage);
  socket.addEventListener = (type, listener, options) => {
    if (type === 'message') listeners.add(listener);
    else addEventListener(type, listener, options);
  };
  socket.removeEventListener = (type, listener, options) => {
    if (type === 'message') listeners.delete(listener);
    else removeEventListener(type, listener, options);
  };
  Object.defineProperty(socket, 'onmessage', {
    get: () => handler,
    set: (value) => {
      handler = typeof value === 'function' ? value : null;
    },
    configurable: true,
  });
  return socket;
}

export function JSONStream(name) {
  const socket = Stream(name);
  const send = socket.send.bind(socket);
  socket.send = (value) => send(JSON.stringify(value));
  if (socket instanceof FenroSocket) {
    socket.decoder = parseJSON;
    return socket;
  }
  return decodeForeignSocket(socket);
}
