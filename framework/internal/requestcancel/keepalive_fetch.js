// Makes the page's keep-alive fetches to the asset host visible to the native side: each is
// marked with an id in its fragment, and its start and end, abort or failure are reported
// through the __fenroAssetKeepalive binding. The browser reports a page's teardown as an aborted
// request even for keep-alive fetches, which may rightly outlive the page.
(() => {
  const report = globalThis.__fenroAssetKeepalive;
  const nativeFetch = globalThis.fetch;
  if (typeof report !== 'function' || typeof nativeFetch !== 'function') return;
  const assetHost = 'fenro.localhost';
  const asksKeepalive = (input, init) =>
    (init && init.keepalive === true) ||
    (typeof Request === 'function' && input instanceof Request && input.keepalive === true);
  const send = (id, state) => {
    try {
      report(JSON.stringify({ID: id, State: state}));
    } catch (e) {
      // The binding may be gone while the page unloads; the fetch goes on regardless.
    }
  };
  globalThis.fetch = function fetch(input, init) {
    if (!asksKeepalive(input, init)) return nativeFetch.apply(this, arguments);
    let request;
    try {
      request = new Request(input, init);
    } catch (e) {
      return Promise.reject(e);
    }
    const address = new URL(request.url);
    if (!request.keepalive || request.signal.aborted || address.protocol !== 'http:' ||
        address.hostname !== assetHost) {
      return nativeFetch.call(this, request);
    }
    const id = crypto.randomUUID();
    const marker = '&__fenro_keepalive=' + id;
    address.hash = address.hash ? address.hash.slice(1) + marker : marker;
    send(id, 'start');
    const onAbort = () => send(id, 'abort');
    request.signal.addEventListener('abort', onAbort, {once: true});
    const dispatch = async () => {
      const options = {
        method: request.method,
        headers: request.headers,
        mode: request.mode,
        credentials: request.credentials,
        cache: request.cache,
        redirect: request.redirect,
        referrer: request.referrer,
        referrerPolicy: request.referrerPolicy,
        integrity: request.integrity,
        keepalive: true,
        signal: request.signal,
      };
      // A keep-alive request cannot carry a streamed body.
      if (request.body !== null) options.body = new Uint8Array(await request.arrayBuffer());
      return nativeFetch.call(globalThis, address.href, options);
    };
    return dispatch().then(
        (response) => {
          request.signal.removeEventListener('abort', onAbort);
          send(id, 'end');
          return response;
        },
        (error) => {
          request.signal.removeEventListener('abort', onAbort);
          send(id, request.signal.aborted ? 'abort' : 'failed');
          throw error;
        });
  };
})();
