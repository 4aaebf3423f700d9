// Watching a window's requests as they complete: fetch after its response, XMLHttpRequest at
// loadend. `seen(address, method, status)` gets the response's final address when it has one.
// Each returns the step that takes its wrapper away again.

export function watchFetch(win, seen) {
  const original = win.fetch;
  if (typeof original !== 'function') return () => {};
  const wrapped = function (input, init) {
    const answer = original.apply(this, arguments);
    answer.then((response) => {
      const address = response.url || (typeof input === 'string' ? input : input?.url ?? String(input));
      const method = init?.method ?? (typeof input === 'object' ? input?.method : undefined) ?? 'GET';
      seen(address, String(method), response.status);
    }, () => {});
    return answer;
  };
  win.fetch = wrapped;
  return () => {
    if (win.fetch === wrapped) win.fetch = original;
  };
}

export function watchXHR(win, seen) {
  const prototype = win.XMLHttpRequest?.prototype;
  if (!prototype) return () => {};
  const opened = new WeakMap();
  const open = prototype.open;
  const wrapped = function (method, address) {
    if (!opened.has(this)) {
      this.addEventListener('loadend', () => {
        const request = opened.get(this);
        if (this.status !== 0) seen(this.responseURL || request.address, request.method, this.status);
      });
    }
    opened.set(this, {method: String(method), address: String(address)});
    return open.apply(this, arguments);
  };
  prototype.open = wrapped;
  return () => {
    if (prototype.open === wrapped) prototype.open = open;
  };
}
