// Address tests shared by the page scripts. Every address the service's page hands over is outside
// input, so parsing never throws: an address that does not parse is `null`.

export function resolveAddress(address, base) {
  try {
    return new URL(String(address), base);
  } catch {
    return null;
  }
}

export function onOrigin(address, base, origin) {
  const url = resolveAddress(address, base);
  return url !== null && url.origin === origin;
}

// The document's origin, or "" when the document cannot be reached (a frame of another origin).
export function originOf(win) {
  try {
    return win.location.origin;
  } catch {
    return '';
  }
}

// A chat address: one path segment followed by "/chat", with an optional trailing "/".
export function isChatPath(pathname) {
  return /^\/[^/]+\/chat\/?$/.test(pathname);
}

export function isChatAddress(address, base) {
  const url = resolveAddress(address, base);
  return url !== null && isChatPath(url.pathname);
}

export function isObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// An id as the service sends it (text or number) as text; "" for anything else.
export function idText(value) {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}
