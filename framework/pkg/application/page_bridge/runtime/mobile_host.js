// On the mobile platforms the native host puts an object with invokeAsync into the page before
// the runtime, and answers each call through window._fenroAndroidCallback.

import {clientId, setTransport} from './call_client.js';
import {randomId} from './random_id.js';

export function hasMobileHost() {
  const existing = window.fenro;
  return Boolean(existing && typeof existing.invokeAsync === 'function');
}

export function useMobileHost() {
  const host = window.fenro;
  const pending = new Map();
  window._fenroAndroidCallback = (id, resultJSON, errorText) => {
    const waiting = pending.get(id);
    if (!waiting) return;
    pending.delete(id);
    if (errorText) {
      waiting.reject(new Error(errorText));
      return;
    }
    let result;
    try {
      result = JSON.parse(resultJSON || '{}');
    } catch (e) {
      waiting.reject(e);
      return;
    }
    if (!result || result.ok !== true) {
      waiting.reject(new Error((result && result.error) || 'unknown runtime call error'));
    } else {
      waiting.resolve('text' in result ? result.text : result.data);
    }
  };
  setTransport({
    call(object, method, windowName, args) {
      return new Promise((resolve, reject) => {
        let id;
        do id = randomId();
        while (pending.has(id));
        pending.set(id, {resolve, reject});
        try {
          host.invokeAsync(
            id,
            JSON.stringify({
              object,
              method,
              windowName,
              args: args === undefined ? null : args,
              clientId,
            }),
          );
        } catch (e) {
          pending.delete(id);
          reject(e);
        }
      });
    },
  });
}
