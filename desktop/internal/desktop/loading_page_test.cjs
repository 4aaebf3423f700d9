// The loading page's hand-over, run in a bare script context whose frames and timers are driven by
// hand: the page replaces itself with its target exactly once.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const page = fs.readFileSync(path.join(__dirname, 'loading_page.html'), 'utf8');
const script = page.match(/<script>([\s\S]*?)<\/script>/)[1];

// Runs the page's script for `target` in a document that is hidden or not.
function load(target, hidden) {
  const frames = [];
  const timers = [];
  const replaced = [];
  const window = vm.createContext({
    document: { hidden },
    location: { replace: (to) => replaced.push(to) },
    requestAnimationFrame: (fn) => frames.push(fn),
    setTimeout: (fn, ms) => timers.push({ fn, ms }),
  });
  vm.runInContext(script.replace('__TARGET__', JSON.stringify(target)), window);
  return {
    replaced,
    timers,
    frame() {
      for (const fn of frames.splice(0)) fn();
    },
    timeout() {
      for (const t of timers.splice(0)) t.fn();
    },
  };
}

test('a hidden document hands over at once and waits for nothing', () => {
  const p = load('https://koravel.example/', true);
  assert.deepEqual(p.replaced, ['https://koravel.example/']);
  assert.equal(p.timers.length, 0);
});

test('a shown document hands over after two frames, once', () => {
  const p = load('https://koravel.example/acme', false);
  assert.deepEqual(p.timers.map((t) => t.ms), [250]);
  p.frame();
  assert.deepEqual(p.replaced, []);
  p.frame();
  assert.deepEqual(p.replaced, ['https://koravel.example/acme']);
  p.timeout();
  assert.deepEqual(p.replaced, ['https://koravel.example/acme']);
});

test('without frames the 250 ms timer hands over, once', () => {
  const p = load('https://koravel.example/', false);
  p.timeout();
  p.frame();
  p.frame();
  assert.deepEqual(p.replaced, ['https://koravel.example/']);
});
