// Ids for the client, calls, chunk sets and stream sessions: 21 characters of a URL-safe
// alphabet, from the page's cryptographic source when it has one.

const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-';

export function randomId(size = 21) {
  const source = globalThis.crypto;
  let bytes;
  if (source && typeof source.getRandomValues === 'function') {
    bytes = source.getRandomValues(new Uint8Array(size));
  } else {
    bytes = Uint8Array.from({length: size}, () => Math.floor(Math.random() * 256));
  }
  let id = '';
  for (let i = 0; i < size; i++) id += alphabet[bytes[i] & 63];
  return id;
}
