// Promises that can be cancelled: a cancellation rejects the promise at once with a CancelError,
// runs its oncancelled callback and passes the cancellation on to the promises it came from or
// was resolved with, so that work behind a chain of promises can be stopped from its end.

export class CancelError extends Error {
  constructor(message, options) {
    super(message, options);
    this.name = 'CancelError';
  }
}

// A failure that cancellation would otherwise swallow; reported as an unhandled rejection.
export class CancelledRejectionError extends Error {
  constructor(promise, reason, info) {
    super(info, {cause: reason});
    this.name = 'CancelledRejectionError';
    this.promise = promise;
  }
}

const stateOf = new WeakMap();

function textOf(value) {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

// Nobody handles this rejection, so the page's unhandled-rejection road reports it.
function reportUnhandled(error) {
  Promise.reject(error);
}

function isThenable(value) {
  return value !== null && (typeof value === 'object' || typeof value === 'function');
}

// Calls cancel on every value that has one, reporting its failures instead of throwing them.
function cancelEach(owner, values, cause) {
  const waits = [];
  for (const value of values) {
    let cancel;
    try {
      cancel = isThenable(value) ? value.cancel : undefined;
    } catch {
      continue;
    }
    if (typeof cancel !== 'function') continue;
    try {
      const result = cancel.call(value, cause);
      if (isThenable(result)) {
        waits.push(
          Promise.resolve(result).then(undefined, (e) =>
            reportUnhandled(
              new CancelledRejectionError(owner, e, 'Unhandled rejection in cancel method.'),
            ),
          ),
        );
      }
    } catch (e) {
      reportUnhandled(new CancelledRejectionError(owner, e, 'Unhandled exception in cancel method.'));
    }
  }
  return Promise.all(waits).then(() => undefined);
}

export class CancellablePromise extends Promise {
  constructor(executor, oncancelled) {
    let fulfilPromise;
    let rejectPromise;
    super((fulfil, reject) => {
      fulfilPromise = fulfil;
      rejectPromise = reject;
    });
    if (this.constructor[Symbol.species] !== this.constructor) {
      throw new TypeError(
        'CancellablePromise does not support transparent subclassing. Please refrain from ' +
          'overriding the [Symbol.species] static property.',
      );
    }
    const state = {
      settled: false,
      // Locked in: resolved with a thenable, or settled.
      resolved: false,
      cancellation: null,
      oncancelled: typeof oncancelled === 'function' ? oncancelled : undefined,
      // The promise this one was resolved with, and the one it was derived from by then.
      inner: null,
      upstream: null,
      fulfilPromise,
      rejectPromise,
    };
    stateOf.set(this, state);

    const rejectWith = (reason) => {
      if (state.cancellation) {
        // A rejection after cancellation that is not the cancellation itself would be lost.
        if (!(reason instanceof CancelError)) {
          reportUnhandled(
            new CancelledRejectionError(
              this,
              reason,
              'Unhandled rejection in cancelled promise. Reason: ' + textOf(reason),
            ),
          );
        }
        return;
      }
      if (state.settled) return;
      state.settled = true;
      state.resolved = true;
      rejectPromise(reason);
    };
    const resolveWith = (value) => {
      if (state.cancellation || state.settled) return;
      if (value === this) {
        state.settled = true;
        state.resolved = true;
        rejectPromise(new TypeError('A promise cannot be resolved with itself.'));
        return;
      }
      let then;
      try {
        then = isThenable(value) ? value.then : undefined;
      } catch (e) {
        rejectWith(e);
        return;
      }
      if (typeof then !== 'function') {
        state.settled = true;
        state.resolved = true;
        fulfilPromise(value);
        return;
      }
      // Followed here rather than by the platform, so that a cancellation can still reject this
      // promise and reach the one it follows.
      state.resolved = true;
      if (typeof value.cancel === 'function') state.inner = value;
      let called = false;
      queueMicrotask(() => {
        try {
          then.call(
            value,
            (result) => {
              if (called) return;
              called = true;
              state.resolved = false;
              resolveWith(result);
            },
            (reason) => {
              if (called) return;
              called = true;
              rejectWith(reason);
            },
          );
        } catch (e) {
          if (!called) {
            called = true;
            rejectWith(e);
          }
        }
      });
    };
    // Resolving twice, or after the first resolution locked the promise in, does nothing.
    const resolveOnce = (value) => {
      if (state.resolved) return;
      resolveWith(value);
    };
    const rejectOnce = (reason) => {
      if (state.resolved && !state.cancellation) return;
      rejectWith(reason);
    };
    try {
      executor(resolveOnce, rejectOnce);
    } catch (e) {
      rejectOnce(e);
    }
  }

  static get [Symbol.species]() {
    return this;
  }

  cancel(cause) {
    const state = stateOf.get(this);
    if (!state) return Promise.resolve();
    if (state.cancellation) return state.cancellation;
    if (state.settled) return Promise.resolve();
    state.cancellation = Promise.resolve();
    state.rejectPromise(new CancelError('Promise cancelled.', {cause}));
    const waits = [];
    if (state.oncancelled) {
      try {
        const result = state.oncancelled(cause);
        if (isThenable(result)) {
          waits.push(
            Promise.resolve(result).then(undefined, (e) =>
              reportUnhandled(
                new CancelledRejectionError(this, e, 'Unhandled rejection in oncancelled callback.'),
              ),
            ),
          );
        }
      } catch (e) {
        reportUnhandled(
          new CancelledRejectionError(this, e, 'Unhandled exception in oncancelled callback.'),
        );
      }
    }
    const linked = [state.inner, state.upstream].filter((p) => p !== null);
    waits.push(cancelEach(this, linked, cause));
    // Registered after every handler the promise has, so it settles once they have run.
    const handled = Promise.prototype.then.call(
      this,
      () => undefined,
      () => undefined,
    );
    state.cancellation = Promise.all([...waits, handled]).then(
      () => undefined,
      () => undefined,
    );
    return state.cancellation;
  }

  cancelOn(signal) {
    if (signal.aborted) {
      void this.cancel(signal.reason);
    } else {
      signal.addEventListener('abort', () => void this.cancel(signal.reason), {once: true});
    }
    return this;
  }

  then(onfulfilled, onrejected, oncancelled) {
    if (!stateOf.has(this)) {
      throw new TypeError('CancellablePromise.prototype.then called on an invalid object.');
    }
    const derived = super.then(onfulfilled, onrejected);
    const derivedState = stateOf.get(derived);
    if (derivedState) {
      if (typeof oncancelled === 'function') derivedState.oncancelled = oncancelled;
      derivedState.upstream = this;
    }
    return derived;
  }

  catch(onrejected, oncancelled) {
    return this.then(undefined, onrejected, oncancelled);
  }

  finally(onfinally, oncancelled) {
    if (!stateOf.has(this)) {
      throw new TypeError('CancellablePromise.prototype.finally called on an invalid object.');
    }
    if (typeof onfinally !== 'function') return this.then(onfinally, onfinally, oncancelled);
    return this.then(
      (value) => Promise.resolve(onfinally()).then(() => value),
      (reason) =>
        Promise.resolve(onfinally()).then(() => {
          throw reason;
        }),
      oncancelled,
    );
  }

  static resolve(value) {
    if (value instanceof CancellablePromise) return value;
    return new CancellablePromise((resolve) => resolve(value));
  }

  static reject(reason) {
    return new CancellablePromise((_, reject) => reject(reason));
  }

  static cancel(cause) {
    const promise = new CancellablePromise(() => {});
    void promise.cancel(cause);
    return promise;
  }

  static timeout(ms, cause) {
    const promise = new CancellablePromise(() => {});
    setTimeout(() => void promise.cancel(cause), ms);
    return promise;
  }

  static sleep(ms, value) {
    let timer;
    return new CancellablePromise(
      (resolve) => {
        timer = setTimeout(() => resolve(value), ms);
      },
      () => clearTimeout(timer),
    );
  }

  static withResolvers() {
    let resolve;
    let reject;
    const promise = new CancellablePromise((res, rej) => {
      resolve = res;
      reject = rej;
    });
    const state = stateOf.get(promise);
    return {
      promise,
      resolve,
      reject,
      get oncancelled() {
        return state.oncancelled;
      },
      set oncancelled(callback) {
        state.oncancelled = typeof callback === 'function' ? callback : undefined;
      },
    };
  }

  static all(values) {
    return combined(Promise.all.bind(Promise), values);
  }

  static allSettled(values) {
    return combined(Promise.allSettled.bind(Promise), values);
  }

  static any(values) {
    return combined(Promise.any.bind(Promise), values);
  }

  static race(values) {
    return combined(Promise.race.bind(Promise), values);
  }
}

// A combination of promises whose cancellation cancels every member that can be cancelled.
function combined(combine, values) {
  const members = Array.from(values);
  const promise = new CancellablePromise(
    (resolve, reject) => {
      combine(members).then(resolve, reject);
    },
    (cause) => cancelEach(promise, members, cause),
  );
  return promise;
}
