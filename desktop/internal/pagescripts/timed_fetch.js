// A request to the service on the page's origin that gives up after 15 seconds. A non-2xx answer
// fails with the status; the body of a 2xx answer is read as JSON.

export const kRequestTimeout = 15000;

export class ServiceError extends Error {
  constructor(message, status = 0) {
    super(message);
    this.status = status;
  }
}

export async function fetchJSON(win, fetch, address, mode) {
  const abort = new win.AbortController();
  const timer = win.setTimeout(() => abort.abort(), kRequestTimeout);
  try {
    const response = await fetch.call(win, address, {
      credentials: 'same-origin', mode, cache: 'no-store', signal: abort.signal,
    });
    if (response.status < 200 || response.status > 299) {
      throw new ServiceError('Koravel returned ' + response.status, response.status);
    }
    return await response.json();
  } finally {
    win.clearTimeout(timer);
  }
}
