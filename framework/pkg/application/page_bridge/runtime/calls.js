// Calls of bound service methods: each carries an id of its own, by which a cancelled call is
// named to the native side.

import {CancellablePromise} from './cancellable.js';
import {objectNames, runtimeCall, RuntimeError} from './call_client.js';
import {randomId} from './random_id.js';

const pendingCalls = new Map();

export function Call(options) {
  let id;
  do id = randomId();
  while (pendingCalls.has(id));
  return new CancellablePromise(
    (resolve, reject) => {
      pendingCalls.set(id, {resolve, reject});
      // A call cancelled meanwhile was forgotten: its late answer goes nowhere.
      const settle = (how) => (outcome) => {
        const waiting = pendingCalls.get(id);
        if (!waiting) return;
        pendingCalls.delete(id);
        waiting[how](outcome);
      };
      runtimeCall(objectNames.Call, 0, '', {'call-id': id, ...options}).then(
        settle('resolve'),
        settle('reject'),
      );
    },
    () => {
      pendingCalls.delete(id);
      return runtimeCall(objectNames.CancelCall, 0, '', {'call-id': id}).catch(() => undefined);
    },
  );
}

export function ByName(methodName, ...args) {
  return Call({methodName, args});
}

export function ByID(methodID, ...args) {
  return Call({methodID, args});
}

export {RuntimeError};
