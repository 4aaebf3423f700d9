// Inside a worker: a worker whose script is on the asset host starts from a generated blob
// script that imports the real one by its absolute address, because a nested worker asked for
// straight from the asset host never starts. Fetches, script imports and requests made with
// relative addresses are resolved against the real script's address, not the blob's.
(() => {
  if (globalThis.__fenroWorkerForwarding || typeof globalThis.Worker !== 'function') return;
  globalThis.__fenroWorkerForwarding = true;
  const assetHost = 'fenro.localhost';
  const NativeWorker = globalThis.Worker;
  const nativeFetch = globalThis.fetch;
  const NativeRequest = globalThis.Request;
  const nativeImportScripts = globalThis.importScripts;
  const base = () => {
    const forwarded = globalThis.__fenroWorkerBase;
    if (typeof forwarded === 'string' && forwarded !== '') return forwarded;
    return globalThis.location ? String(globalThis.location.href) : undefined;
  };
  const resolve = (address) => {
    const from = base();
    if (from === undefined) return address;
    try {
      return new URL(address, from).href;
    } catch (e) {
      return address;
    }
  };
  const addressOf = (input) => {
    if (typeof input === 'string') return input;
    if (input && typeof input.href === 'string') return input.href;
    return undefined;
  };
  const forwardable = (address) => {
    let target;
    let origin;
    try {
      target = new URL(address);
      origin = new URL(base()).origin;
    } catch (e) {
      return false;
    }
    return (target.protocol === 'http:' || target.protocol === 'https:') &&
        target.origin === origin && target.hostname === assetHost;
  };
  globalThis.Worker = class Worker extends NativeWorker {
    constructor(input, options) {
      const written = addressOf(input);
      if (written === undefined) {
        super(input, options);
        return;
      }
      const address = resolve(written);
      if (!forwardable(address)) {
        super(address, options);
        return;
      }
      const real = JSON.stringify(address);
      const source = (options && options.type === 'module') ?
          `globalThis.__fenroWorkerBase = ${real};\nawait import(${real});\n` :
          `globalThis.__fenroWorkerBase = ${real};\nimportScripts(${real});\n`;
      const objectURL = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
      try {
        super(objectURL, options);
      } catch (e) {
        URL.revokeObjectURL(objectURL);
        throw e;
      }
      this.__fenroObjectURL = objectURL;
      let released = false;
      const release = () => {
        if (released) return;
        released = true;
        URL.revokeObjectURL(objectURL);
      };
      this.addEventListener('error', release, {once: true});
      const terminate = this.terminate;
      this.terminate = function() {
        release();
        return terminate.call(this);
      };
    }
  };
  if (typeof nativeImportScripts === 'function') {
    globalThis.importScripts = function importScripts(...addresses) {
      return nativeImportScripts.apply(this, addresses.map((a) => resolve(String(a))));
    };
  }
  if (typeof nativeFetch === 'function') {
    globalThis.fetch = function fetch(input, init) {
      return nativeFetch.call(this, typeof input === 'string' ? resolve(input) : input, init);
    };
  }
  if (typeof NativeRequest === 'function') {
    globalThis.Request = class Request extends NativeRequest {
      constructor(input, init) {
        super(typeof input === 'string' ? resolve(input) : input, init);
      }
    };
  }
})();
