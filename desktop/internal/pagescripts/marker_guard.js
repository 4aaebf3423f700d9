// The detached-chat marker tells the service's page that the chat lives in the client. The page may
// write it with a short expiry; the client's marker must outlive any pause of the page's timers.

export const kMarkerPrefix = 'koravel.chat.detached.';
export const kMarkerLifetime = 86400000;

export function guardMarkerWrites(win) {
  const prototype = win.Storage?.prototype;
  if (!prototype) return;
  const setItem = prototype.setItem;
  prototype.setItem = function (key, value) {
    let written = value;
    if (String(key).startsWith(kMarkerPrefix) && this === win.localStorage) {
      written = withLongExpiry(String(value), win.Date.now());
    }
    return setItem.call(this, key, written);
  };
}

function withLongExpiry(text, now) {
  let marker;
  try {
    marker = JSON.parse(text);
  } catch {
    return text;
  }
  if (typeof marker !== 'object' || marker === null || Array.isArray(marker) || !marker.ownerId ||
      typeof marker.expiresAt !== 'number' || !Number.isFinite(marker.expiresAt)) {
    return text;
  }
  marker.expiresAt = Math.max(marker.expiresAt, now + kMarkerLifetime);
  return JSON.stringify(marker);
}
