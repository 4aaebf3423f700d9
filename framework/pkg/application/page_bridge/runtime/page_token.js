// The window's page token: its document-created script gives it to documents of the asset origin
// alone, and every runtime call and stream request carries it, for the native side serves no
// request without it.

export const pageTokenHeader = 'x-fenro-page-token';

// `headers` with the token added, when the document has one.
export function withPageToken(headers) {
  const token = window._fenro && window._fenro.pageToken;
  if (typeof token === 'string' && token !== '') headers[pageTokenHeader] = token;
  return headers;
}
