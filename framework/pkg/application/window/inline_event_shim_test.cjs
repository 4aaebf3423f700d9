// Behaviour of the inline event shim, run in a bare script context whose global is the window
// and whose interval timer is driven by hand.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const shimPath = path.join(__dirname, 'inline_event_shim.js');
const shimSource = fs.readFileSync(shimPath, 'utf8');

// Loads the shim into a fresh window. `prepare` may set up the window before the shim runs.
function loadShim(prepare) {
  const timers = [];
  const window = vm.createContext({
    setInterval(fn, ms) {
      const timer = { fn, ms, active: true };
      timers.push(timer);
      return timer;
    },
    clearInterval(timer) {
      if (timer) timer.active = false;
    },
  });
  vm.runInContext('this.window = this;', window);
  if (prepare) prepare(window);
  const before = Object.keys(window);
  vm.runInContext(shimSource, window, { filename: shimPath });
  return {
    window,
    timers,
    added: Object.keys(window).filter((k) => !before.includes(k)),
    tick() {
      for (const t of timers.slice()) if (t.active) t.fn();
    },
  };
}

// An invoke function that records the page messages in an array of this realm.
function recorder() {
  const sent = [];
  const invoke = (message) => {
    sent.push(message);
  };
  return { sent, invoke };
}

test('installs the event runtime without leaking globals and keeps what the page had', () => {
  const { window, added } = loadShim((w) => {
    vm.runInContext('window._fenro = { keep: 1 }; window.fenro = { other: 2 };', w);
  });
  assert.deepEqual(added.sort(), []);
  assert.equal(window._fenro.keep, 1);
  assert.equal(window.fenro.other, 2);
  assert.equal(typeof window._fenro.dispatchFenroEvent, 'function');
  assert.equal(typeof window.fenro.Events.On, 'function');
  assert.equal(typeof window.fenro.Events.Emit, 'function');

  const fresh = loadShim();
  assert.deepEqual(fresh.added.sort(), ['_fenro', 'fenro']);
});

test('dispatch calls the listeners of the name in order and ignores their exceptions', () => {
  const { window } = loadShim();
  const calls = [];
  const Events = window.fenro.Events;
  Events.On('greet', (e) => calls.push('a:' + e.data));
  Events.On('greet', () => {
    throw new Error('listener failure');
  });
  Events.On('greet', (e) => calls.push('b:' + e.data));
  Events.On('other', () => calls.push('other'));

  window._fenro.dispatchFenroEvent({ name: 'greet', data: 1 });
  assert.deepEqual(calls, ['a:1', 'b:1']);

  const event = { name: 'other' };
  let seen;
  Events.On('other', (e) => {
    seen = e;
  });
  window._fenro.dispatchFenroEvent(event);
  assert.equal(seen, event, 'the listener gets the event object itself');
});

test('dispatch ignores events without a name and names without listeners', () => {
  const { window } = loadShim();
  const calls = [];
  window.fenro.Events.On('', () => calls.push('empty'));
  window.fenro.Events.On('undefined', () => calls.push('undefined'));
  for (const event of [undefined, null, {}, { name: '' }, { data: 1 }, { name: 'nobody' }]) {
    assert.doesNotThrow(() => window._fenro.dispatchFenroEvent(event));
  }
  assert.deepEqual(calls, []);
});

test('names that are members of every object are plain event names', () => {
  const { window } = loadShim();
  const calls = [];
  for (const name of ['constructor', '__proto__', 'toString', 'hasOwnProperty']) {
    window._fenro.dispatchFenroEvent({ name });
    window.fenro.Events.On(name, () => calls.push(name));
    window._fenro.dispatchFenroEvent({ name });
  }
  assert.deepEqual(calls, ['constructor', '__proto__', 'toString', 'hasOwnProperty']);
});

test('the remover takes away the first occurrence of its callback, once', () => {
  const { window } = loadShim();
  const Events = window.fenro.Events;
  const calls = [];
  const a = () => calls.push('a');
  const b = () => calls.push('b');
  const removeFirstA = Events.On('x', a);
  Events.On('x', b);
  Events.On('x', a);

  removeFirstA();
  window._fenro.dispatchFenroEvent({ name: 'x' });
  assert.deepEqual(calls, ['b', 'a']);

  calls.length = 0;
  removeFirstA();
  window._fenro.dispatchFenroEvent({ name: 'x' });
  assert.deepEqual(calls, ['b', 'a'], 'a second call leaves the other registration of a');
});

test('a listener that removes itself during dispatch does not make the next one be skipped', () => {
  const { window } = loadShim();
  const Events = window.fenro.Events;
  const calls = [];
  const remove = Events.On('x', () => {
    calls.push('once');
    remove();
  });
  Events.On('x', () => calls.push('next'));
  window._fenro.dispatchFenroEvent({ name: 'x' });
  window._fenro.dispatchFenroEvent({ name: 'x' });
  assert.deepEqual(calls, ['once', 'next', 'next']);
});

test('an existing dispatcher is kept', () => {
  const dispatched = [];
  const existing = (e) => dispatched.push(e.name);
  const { window } = loadShim((w) => {
    w._fenro = { dispatchFenroEvent: existing };
  });
  assert.equal(window._fenro.dispatchFenroEvent, existing);
  window.fenro.Events.On('x', () => dispatched.push('page listener'));
  window._fenro.dispatchFenroEvent({ name: 'x' });
  assert.deepEqual(dispatched, ['x']);
});

test('with a full runtime loaded the shim does nothing but make sure _fenro exists', () => {
  const { sent, invoke } = recorder();
  const events = { On() {}, Emit() {} };
  const { window, timers, added } = loadShim((w) => {
    w.fenro = { Events: events };
  });
  assert.deepEqual(added, ['_fenro']);
  assert.equal(window.fenro.Events, events);
  assert.equal(window._fenro.dispatchFenroEvent, undefined);
  assert.equal(timers.length, 0);

  const { window: second, timers: secondTimers } = loadShim((w) => {
    w.fenro = { Events: events };
    w._fenro = { invoke };
  });
  assert.equal(second.fenro.Events, events);
  assert.equal(secondTimers.length, 0);
  assert.deepEqual(sent, [], 'the full runtime reports ready itself');
});

test('Emit sends the name of a text or of an event object through invoke', () => {
  const { sent, invoke } = recorder();
  const { window } = loadShim((w) => {
    w._fenro = { invoke };
  });
  sent.length = 0;
  const Emit = window.fenro.Events.Emit;
  Emit('updater:check');
  Emit({ name: 'updater:install', data: { ignored: true } });
  for (const nothing of [undefined, null, '', {}, { name: '' }, { name: 5 }, 7, true]) Emit(nothing);
  assert.deepEqual(sent, ['fenro:event:emit:updater:check', 'fenro:event:emit:updater:install']);
});

test('Emit without an invoke function sends nothing and uses one that appears later', () => {
  const { window } = loadShim();
  const Emit = window.fenro.Events.Emit;
  assert.doesNotThrow(() => Emit('early'));
  window._fenro.invoke = 'not a function';
  assert.doesNotThrow(() => Emit('still early'));

  const { sent, invoke } = recorder();
  window._fenro.invoke = invoke;
  Emit('late');
  assert.deepEqual(sent, ['fenro:event:emit:late']);
});

test('ready is reported at once, once, when invoke is already there', () => {
  const { sent, invoke } = recorder();
  const { timers, tick } = loadShim((w) => {
    w._fenro = { invoke };
  });
  tick();
  assert.deepEqual(sent, ['fenro:runtime:ready']);
  assert.equal(timers.length, 0);
});

test('ready is reported once on the first 30 ms check that finds invoke', () => {
  const { window, timers, tick } = loadShim();
  assert.equal(timers.length, 1);
  assert.equal(timers[0].ms, 30);
  tick();
  tick();
  window._fenro.invoke = 42;
  tick();

  const { sent, invoke } = recorder();
  window._fenro.invoke = invoke;
  assert.deepEqual(sent, []);
  tick();
  assert.deepEqual(sent, ['fenro:runtime:ready']);
  assert.equal(timers[0].active, false);
  tick();
  assert.deepEqual(sent, ['fenro:runtime:ready']);
});

test('a throwing invoke does not make the ready report repeat', () => {
  const { window, timers, tick } = loadShim();
  let calls = 0;
  window._fenro.invoke = () => {
    calls++;
    throw new Error('bridge failure');
  };
  assert.throws(tick, /bridge failure/);
  assert.equal(timers[0].active, false);
  tick();
  assert.equal(calls, 1);
});

test('the ready report also works with the real timers of the page', async () => {
  const started = [];
  const window = vm.createContext({
    setInterval(fn, ms) {
      const timer = setInterval(fn, ms);
      started.push(timer);
      return timer;
    },
    clearInterval,
  });
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  try {
    vm.runInContext('this.window = this;', window);
    vm.runInContext(shimSource, window, { filename: shimPath });
    const { sent, invoke } = recorder();
    await sleep(50);
    window._fenro.invoke = invoke;
    for (let i = 0; i < 50 && sent.length === 0; i++) await sleep(10);
    await sleep(100);
    assert.deepEqual(sent, ['fenro:runtime:ready']);
  } finally {
    // A shim that never stops polling must fail this test, not hang the run.
    for (const timer of started) clearInterval(timer);
  }
});

test('the shim is plain ES5', () => {
  const code = shimSource.replace(/\/\/.*$/gm, '');
  for (const pattern of [/\blet\b/, /\bconst\b/, /\bclass\b/, /=>/, /`/, /\.\.\./]) {
    assert.doesNotMatch(code, pattern);
  }
});
