// The page runtime in a real browser: its start-up, the runtime-call wire (headers, bodies, parts,
// answers and error kinds) against a scripted asset host, bound-method calls and their
// cancellation, custom events, flags and the optional script.

import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {after, before, beforeEach, describe, it} from 'node:test';

import {eventually, launchBrowser, openRuntimePage, startAssetHost, testPageToken} from './page_testing.mjs';

let browser;
let host;
let page;

before(async () => {
  browser = await launchBrowser();
  host = await startAssetHost();
});

after(async () => {
  await browser.close();
  await host.close();
});

beforeEach(async () => {
  if (page) await page.closeAll();
  host.requests = [];
  host.handler = (request, body, response) => {
    response.writeHead(404, {'Content-Type': 'text/plain'});
    response.end('404 page not found');
  };
  page = await openRuntimePage(browser, host);
});

const calls = () => host.requests.filter((r) => r.path === '/fenro/runtime');
const answer = (response, status, type, text) => {
  response.writeHead(status, {'Content-Type': type});
  response.end(text);
};

describe('start-up', () => {
  it('wires the page and then reports ready once, then asks for the custom script', async () => {
    const wired = await page.evaluate(() => ({
      // Every export of the module, the same values.
      namespace: Object.keys(window.runtimeModule).filter(
        (name) => window.fenro[name] !== window.runtimeModule[name],
      ),
      exports: Object.keys(window.runtimeModule).length,
      posted: window.posted,
      clientId: window._fenro.clientId,
      sameClient: window._fenro.clientId === window.fenro.clientId,
      functions: [
        'invoke',
        'dispatchFenroEvent',
        'handlePlatformFileDrop',
        'handleDragEnter',
        'handleDragLeave',
        'handleDragOver',
        'setResizable',
      ].filter((name) => typeof window._fenro[name] !== 'function'),
      session: window._fenro.__stream && window._fenro.__stream.session,
    }));
    assert.deepEqual(wired.namespace, []);
    assert.equal(wired.exports, 26);
    assert.deepEqual(wired.posted, ['fenro:runtime:ready']);
    assert.match(wired.clientId, /^[A-Za-z0-9_-]{21}$/);
    assert.equal(wired.sameClient, true);
    assert.deepEqual(wired.functions, [], 'functions the native side calls are missing');
    assert.match(wired.session, /^[A-Za-z0-9_-]{21}$/);
    await eventually(
      () => host.requests.find((r) => r.path === '/fenro/custom.js' && r.method === 'HEAD'),
      'the HEAD request for the custom script',
    );
    // The framework answers that path 404: nothing is inserted.
    assert.equal(await page.evaluate(() => document.querySelectorAll('script[src]').length), 0);
  });

  it('names every event of the framework by platform', async () => {
    const source = readFileSync(new URL('../../../events/names.cpp', import.meta.url), 'utf8');
    const native = [...source.matchAll(/"([a-z]+:[A-Za-z0-9]+)"/g)].map((m) => m[1]);
    const types = await page.evaluate(() => window.fenro.Events.Types);
    const listed = Object.values(types).flatMap((group) => Object.values(group));
    assert.deepEqual([...listed].sort(), [...native].sort());
    assert.deepEqual(
      Object.fromEntries(Object.entries(types).map(([name, group]) => [name, Object.keys(group).length])),
      {Windows: 44, Mac: 137, Linux: 13, iOS: 27, Android: 14, Common: 33},
    );
    assert.equal(types.Common.WindowRuntimeReady, 'common:WindowRuntimeReady');
  });
});

describe('the runtime-call wire', () => {
  it('sends each call as the object, method and arguments with its headers, and reads the answer by its type', async () => {
    const cases = [
      {
        call: 'fenro.Window.Name()',
        body: {object: 6, method: 18},
        reply: [200, 'text/plain', 'calls'],
        want: {value: 'calls'},
      },
      {
        call: "fenro.Window.Get('other').SetSize(420, 310)",
        window: 'other',
        body: {object: 6, method: 33, args: {width: 420, height: 310}},
        reply: [200, 'application/json', '{}'],
        want: {value: {}},
      },
      {
        call: 'fenro.Window.Size()',
        body: {object: 6, method: 37},
        reply: [200, 'application/json; charset=utf-8', '{"width":3,"height":4}'],
        want: {value: {width: 3, height: 4}},
      },
      {
        call: 'fenro.Dialogs.Info(null)',
        body: {object: 5, method: 0},
        reply: [200, 'text/plain', 'OK'],
        want: {value: 'OK'},
      },
      {
        call: "fenro.Events.Emit('saved')",
        body: {object: 3, method: 0, args: {name: 'saved', data: null}},
        reply: [200, 'application/json', 'false'],
        want: {value: false},
      },
      {
        call: "fenro.Browser.OpenURL(new URL('https://example.test/a'))",
        body: {object: 9, method: 0, args: {url: 'https://example.test/a'}},
        reply: [422, 'text/plain', 'Invalid browser call: invalid URL'],
        want: {error: 'Error', message: 'Invalid browser call: invalid URL'},
      },
      {
        call: 'fenro.Screens.GetByIndex(7)',
        body: {object: 7, method: 4, args: {index: 7}},
        reply: [422, 'application/json', '{"message":"bad index","cause":{"at":7},"kind":"TypeError"}'],
        want: {error: 'TypeError', message: 'bad index', cause: {at: 7}},
      },
      {
        call: "fenro.Call.ByName('svc.Fail')",
        reply: [422, 'application/json', '{"message":"it failed","kind":"RuntimeError"}'],
        want: {error: 'RuntimeError', message: 'it failed', runtimeError: true},
      },
      {
        call: "fenro.Call.ByName('svc.Missing')",
        reply: [422, 'application/json', '{"message":"no such method","kind":"ReferenceError"}'],
        want: {error: 'ReferenceError', message: 'no such method'},
      },
      {
        call: "fenro.Call.ByName('svc.Odd')",
        reply: [422, 'application/json', '{"message":"odd","kind":"Invalid runtime call"}'],
        want: {error: 'Error', message: 'odd'},
      },
      {
        call: 'fenro.System.IsDarkMode()',
        body: {object: 8, method: 0},
        reply: [200, 'application/json', 'not json'],
        want: {error: 'SyntaxError'},
      },
    ];
    for (const c of cases) {
      host.requests = [];
      host.handler = (request, body, response) => answer(response, ...c.reply);
      const got = await page.evaluate(async (script) => {
        try {
          return {value: await eval(script)};
        } catch (e) {
          return {
            error: e.name,
            message: e.message,
            cause: e.cause,
            runtimeError: e instanceof window.fenro.Call.RuntimeError || undefined,
          };
        }
      }, c.call);
      const want = {...c.want};
      // Keys the page left undefined are not part of the answer.
      for (const key of Object.keys(got)) if (got[key] === undefined) delete got[key];
      if (want.error === 'SyntaxError') {
        assert.equal(got.error, 'SyntaxError', c.call);
      } else {
        assert.deepEqual(got, want, c.call);
      }
      assert.equal(calls().length, 1, c.call);
      const [sent] = calls();
      assert.equal(sent.method, 'POST', c.call);
      assert.equal(sent.headers['content-type'], 'application/json', c.call);
      assert.equal(sent.headers['x-fenro-client-id'], await page.evaluate(() => fenro.clientId));
      assert.equal(sent.headers['x-fenro-window-name'], c.window, c.call);
      assert.equal(sent.headers['x-fenro-chunk-id'], undefined, c.call);
      assert.equal(sent.headers['x-fenro-page-token'], testPageToken, c.call);
      if (c.body) assert.deepEqual(JSON.parse(sent.body), c.body, c.call);
    }
  });

  it('sends a call longer than a part in numbered parts of one set, and answers with the last', async () => {
    host.handler = (request, body, response) => {
      const index = Number(request.headers['x-fenro-chunk-index']);
      const total = Number(request.headers['x-fenro-chunk-total']);
      if (request.headers['x-fenro-chunk-id'] && index < total - 1) answer(response, 200, 'text/plain', '');
      else answer(response, 200, 'application/json', '{"whole":true}');
    };
    // {"object":1,"method":0,"args":{"text":"..."}} is 42 characters besides the text.
    const frame = '{"object":1,"method":0,"args":{"text":""}}'.length;
    const cases = [
      {letters: 524288 - frame, letter: 'a', parts: 1},
      {letters: 524288 - frame + 1, letter: 'a', parts: 2},
      // Counted in characters for the choice, cut in UTF-8 bytes for the parts.
      {letters: 524288 - frame, letter: '\u20ac', parts: 1},
      {letters: 524288 - frame + 1, letter: '\u20ac', parts: Math.ceil((frame + 3 * (524288 - frame + 1)) / 524288)},
    ];
    for (const c of cases) {
      host.requests = [];
      const got = await page.evaluate(
        ([letter, count]) => fenro.Clipboard.SetText(letter.repeat(count)),
        [c.letter, c.letters],
      );
      const sent = calls();
      assert.equal(sent.length, c.parts, `${c.letters} x ${c.letter}`);
      assert.deepEqual(got, {whole: true});
      const json = JSON.stringify({object: 1, method: 0, args: {text: c.letter.repeat(c.letters)}});
      assert.equal(Buffer.concat(sent.map((r) => r.body)).toString('utf8'), json);
      if (c.parts === 1) {
        assert.equal(sent[0].headers['x-fenro-chunk-id'], undefined);
        continue;
      }
      const ids = new Set(sent.map((r) => r.headers['x-fenro-chunk-id']));
      assert.equal(ids.size, 1);
      assert.match([...ids][0], /^[A-Za-z0-9_-]{21}$/);
      assert.deepEqual(
        sent.map((r) => [r.headers['x-fenro-chunk-index'], r.headers['x-fenro-chunk-total']]),
        sent.map((_, i) => [String(i), String(c.parts)]),
      );
      for (const part of sent.slice(0, -1)) assert.equal(part.body.length, 524288);
      for (const part of sent) {
        assert.equal(part.headers['x-fenro-client-id'], await page.evaluate(() => fenro.clientId));
        assert.equal(part.headers['x-fenro-page-token'], testPageToken);
      }
    }
  });

  it('stops a call in parts at the first part refused', async () => {
    host.handler = (request, body, response) =>
      answer(response, 422, 'text/plain', 'Invalid runtime call: inconsistent chunk total');
    const got = await page.evaluate(() =>
      fenro.Clipboard.SetText('b'.repeat(3 * 524288)).then(
        () => 'resolved',
        (e) => [e.name, e.message],
      ),
    );
    assert.deepEqual(got, ['Error', 'Invalid runtime call: inconsistent chunk total']);
    assert.equal(calls().length, 1);
  });

  it('passes every call through a custom transport once one is set', async () => {
    const got = await page.evaluate(async () => {
      const seen = [];
      fenro.setTransport({call: (...args) => (seen.push(args), Promise.resolve('carried'))});
      const value = await fenro.Window.Get('w').SetTitle('t');
      return {value, seen, same: fenro.getTransport() !== null};
    });
    assert.deepEqual(got, {value: 'carried', seen: [[6, 34, 'w', {title: 't'}]], same: true});
    assert.equal(calls().length, 0);
  });
});

describe('bound-method calls', () => {
  it('cancelling a call rejects it at once and names its id to the native side', async () => {
    let held;
    host.handler = (request, body, response) => {
      const call = JSON.parse(body);
      if (call.object === 0) held = response;
      else answer(response, 200, 'application/json', '{}');
    };
    await page.evaluate(() => {
      window.unhandled = [];
      window.addEventListener('unhandledrejection', (e) => window.unhandled.push(String(e.reason)));
      window.pending = fenro.Call.ByName('svc.Tally.Add', 2, 3);
      window.outcome = window.pending.then(
        (v) => ['resolved', v],
        (e) => [e.name, e.message, e instanceof fenro.CancelError],
      );
    });
    await eventually(() => held, 'the held call');
    const [callRequest] = calls();
    const sent = JSON.parse(callRequest.body);
    assert.deepEqual(sent, {
      object: 0,
      method: 0,
      args: {'call-id': sent.args['call-id'], methodName: 'svc.Tally.Add', args: [2, 3]},
    });
    assert.match(sent.args['call-id'], /^[A-Za-z0-9_-]{21}$/);

    await page.evaluate(() => window.pending.cancel());
    assert.deepEqual(await page.evaluate(() => window.outcome), [
      'CancelError',
      'Promise cancelled.',
      true,
    ]);
    await eventually(() => calls().length === 2, 'the cancel call');
    assert.deepEqual(JSON.parse(calls()[1].body), {
      object: 10,
      method: 0,
      args: {'call-id': sent.args['call-id']},
    });
    // The late answer of the cancelled call is dropped, and nothing is reported.
    answer(held, 200, 'application/json', '5');
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.deepEqual(await page.evaluate(() => window.unhandled), []);
  });

  it('answers a call by id with its result, and cancelling it then changes nothing', async () => {
    host.handler = (request, body, response) => answer(response, 200, 'application/json', '[1,2]');
    const got = await page.evaluate(async () => {
      const p = fenro.Call.ByID(4123, 'x');
      const value = await p;
      await p.cancel();
      return {value, after: await p};
    });
    assert.deepEqual(got, {value: [1, 2], after: [1, 2]});
    assert.equal(calls().length, 1);
    const sent = JSON.parse(calls()[0].body);
    assert.deepEqual(sent.args, {'call-id': sent.args['call-id'], methodID: 4123, args: ['x']});
  });
});

describe('CancellablePromise', () => {
  it('behaves as stated for cancellation, chains, links, statics and reports', async () => {
    const results = await page.evaluate(async () => {
      const P = fenro.CancellablePromise;
      const unhandled = [];
      window.addEventListener('unhandledrejection', (e) => {
        e.preventDefault();
        unhandled.push(e.reason);
      });
      const settle = (p) =>
        p.then(
          (v) => ['fulfilled', v],
          (e) => [e.name, e.message, e.cause],
        );
      const tick = () => new Promise((r) => setTimeout(r, 20));
      const out = {};

      {
        const seen = [];
        const p = new P(() => {}, (cause) => seen.push(cause));
        const outcome = settle(p);
        await p.cancel('why');
        await p.cancel('again');
        out.cancelBeforeSettle = {outcome: await outcome, seen};
      }
      {
        const seen = [];
        const p = new P((resolve) => resolve(7), () => seen.push('ran'));
        await p;
        await p.cancel('late');
        out.cancelAfterSettle = {outcome: await settle(p), seen};
      }
      {
        const order = [];
        const parent = new P(() => {}, () => order.push('parent'));
        const child = parent.then(undefined, undefined, () => order.push('child'));
        const parentOutcome = settle(parent);
        await child.cancel('c');
        out.derived = {order, child: child instanceof P, parent: (await parentOutcome)[0]};
      }
      {
        const seen = [];
        const inner = new P(() => {}, (cause) => seen.push(['inner', cause]));
        const outer = new P((resolve) => resolve(inner));
        await tick();
        await outer.cancel('stop');
        out.linked = seen;
      }
      {
        let resolveSelf;
        const p = new P((resolve) => (resolveSelf = resolve));
        resolveSelf(p);
        out.self = await settle(p);
      }
      {
        class Sub extends P {
          static get [Symbol.species]() {
            return Promise;
          }
        }
        try {
          new Sub(() => {});
          out.species = 'made';
        } catch (e) {
          out.species = [e.name, e.message];
        }
      }
      out.invalid = [P.prototype.then, P.prototype.finally].map((f) => {
        try {
          f.call(Promise.resolve(1));
          return 'called';
        } catch (e) {
          return [e.name, e.message];
        }
      });
      {
        let rejectLater;
        const p = new P((_, reject) => (rejectLater = reject));
        p.catch(() => {});
        await p.cancel();
        rejectLater(new Error('late'));
        await tick();
        const reported = unhandled.splice(0);
        out.rejectedAfterCancel = reported.map((e) => [e.name, e.message, e.promise === p]);
      }
      {
        const p = new P(() => {}, () => {
          throw new Error('boom');
        });
        p.catch(() => {});
        await p.cancel();
        const q = new P(() => {}, () => Promise.reject(new Error('bang')));
        q.catch(() => {});
        await q.cancel();
        await tick();
        out.oncancelledFailures = unhandled.splice(0).map((e) => [e.name, e.message, e.cause.message]);
      }
      {
        const seen = [];
        const members = [
          new P(() => {}, () => seen.push('a')),
          new P(() => {}, () => seen.push('b')),
          Promise.resolve(3),
          {
            then() {},
            cancel() {
              throw new Error('no');
            },
          },
        ];
        const all = P.all(members);
        all.catch(() => {});
        await all.cancel('all');
        await tick();
        out.all = {seen, reported: unhandled.splice(0).map((e) => e.message)};
      }
      {
        const race = P.race([P.sleep(10, 'slept'), new P(() => {})]);
        out.race = await race;
        out.timeout = await settle(P.timeout(5, 'late'));
        const existing = new P(() => {});
        out.resolveKeeps = P.resolve(existing) === existing;
        out.reject = await settle(P.reject(new Error('no')));
        out.cancelled = await settle(P.cancel('now'));
      }
      {
        const r = P.withResolvers();
        const seen = [];
        r.oncancelled = (cause) => seen.push(cause);
        r.promise.catch(() => {});
        await r.promise.cancel('w');
        out.withResolvers = seen;
      }
      {
        const order = [];
        const p = new P(() => {});
        p.catch(() => order.push('handler'));
        await p.cancel();
        order.push('cancel resolved');
        out.cancelWaitsForHandlers = order;
      }
      {
        const controller = new AbortController();
        controller.abort('gone');
        out.cancelOn = await settle(new P(() => {}).cancelOn(controller.signal));
        const later = new AbortController();
        const p = new P(() => {}).cancelOn(later.signal);
        const outcome = settle(p);
        later.abort('later');
        out.cancelOnLater = await outcome;
      }
      {
        const seen = [];
        const p = new P((resolve) => setTimeout(() => resolve(1), 10));
        const f = p.finally(() => seen.push('finally'));
        out.finally = {value: await f, seen, cancellable: f instanceof P};
      }
      out.unhandledLeft = unhandled.map((e) => e.message);
      return out;
    });

    assert.deepEqual(results.cancelBeforeSettle, {
      outcome: ['CancelError', 'Promise cancelled.', 'why'],
      seen: ['why'],
    });
    assert.deepEqual(results.cancelAfterSettle, {outcome: ['fulfilled', 7], seen: []});
    assert.deepEqual(results.derived, {order: ['child', 'parent'], child: true, parent: 'CancelError'});
    assert.deepEqual(results.linked, [['inner', 'stop']]);
    assert.deepEqual(results.self, ['TypeError', 'A promise cannot be resolved with itself.', undefined]);
    assert.deepEqual(results.species, [
      'TypeError',
      'CancellablePromise does not support transparent subclassing. Please refrain from ' +
        'overriding the [Symbol.species] static property.',
    ]);
    assert.deepEqual(results.invalid, [
      ['TypeError', 'CancellablePromise.prototype.then called on an invalid object.'],
      ['TypeError', 'CancellablePromise.prototype.finally called on an invalid object.'],
    ]);
    assert.deepEqual(results.rejectedAfterCancel, [
      [
        'CancelledRejectionError',
        'Unhandled rejection in cancelled promise. Reason: Error: late',
        true,
      ],
    ]);
    assert.deepEqual(results.oncancelledFailures, [
      ['CancelledRejectionError', 'Unhandled exception in oncancelled callback.', 'boom'],
      ['CancelledRejectionError', 'Unhandled rejection in oncancelled callback.', 'bang'],
    ]);
    assert.deepEqual(results.all, {seen: ['a', 'b'], reported: ['Unhandled exception in cancel method.']});
    assert.equal(results.race, 'slept');
    assert.deepEqual(results.timeout, ['CancelError', 'Promise cancelled.', 'late']);
    assert.equal(results.resolveKeeps, true);
    assert.deepEqual(results.reject, ['Error', 'no', undefined]);
    assert.deepEqual(results.cancelled, ['CancelError', 'Promise cancelled.', 'now']);
    assert.deepEqual(results.withResolvers, ['w']);
    assert.deepEqual(results.cancelWaitsForHandlers, ['handler', 'cancel resolved']);
    assert.deepEqual(results.cancelOn, ['CancelError', 'Promise cancelled.', 'gone']);
    assert.deepEqual(results.cancelOnLater, ['CancelError', 'Promise cancelled.', 'later']);
    assert.deepEqual(results.finally, {value: 1, seen: ['finally'], cancellable: true});
    assert.deepEqual(results.unhandledLeft, []);
  });
});

describe('events from the native side', () => {
  it('calls the listeners of a name in order, counting limited ones and surviving one that throws', async () => {
    const got = await page.evaluate(() => {
      const seen = [];
      const E = fenro.Events;
      E.On('tick', (e) => seen.push(['on', e.data, e.sender, e instanceof E.FenroEvent]));
      E.Once('tick', () => seen.push(['once']));
      E.On('tick', () => {
        throw new Error('listener failed');
      });
      E.OnMultiple('tick', () => seen.push(['twice']), 2);
      const removeLast = E.On('tick', () => seen.push(['removed']));
      removeLast();
      E.On('other', () => seen.push(['other']));
      fenro.Create.Events.shaped = fenro.Create.Struct({when: fenro.Create.DateFromTime});
      E.On('shaped', (e) => seen.push(['shaped', e.data.when instanceof Date, e.data.n]));
      E.On('bare', (e) => seen.push(['bare', e.data, 'sender' in e]));
      E.On('constructor', (e) => seen.push(['constructor', e.data]));

      const send = (event) => window._fenro.dispatchFenroEvent(event);
      send({name: 'tick', data: 1, sender: 'main'});
      send({name: 'tick', data: 2, sender: 'main'});
      send({name: 'tick', data: 3});
      send({name: 'shaped', data: {when: 0, n: 5}});
      send({name: 'bare'});
      send({name: 'constructor', data: 'plain'});
      send({name: 'unheard', data: 0});
      E.Off('tick');
      send({name: 'tick', data: 4});
      E.OffAll();
      send({name: 'other'});
      return seen;
    });
    assert.deepEqual(got, [
      ['on', 1, 'main', true],
      ['once'],
      ['twice'],
      ['on', 2, 'main', true],
      ['twice'],
      ['on', 3, undefined, true],
      ['shaped', true, 5],
      ['bare', null, false],
      ['constructor', 'plain'],
    ]);
  });
});

describe('flags', () => {
  it('reads a single key, dots included, and says why the flags cannot be read', async () => {
    const got = await page.evaluate(() => {
      window._fenro.flags = {'a.b': 1, system: {resizeHandleWidth: 4}};
      const read = (key) => {
        try {
          return ['value', fenro.Flags.GetFlag(key)];
        } catch (e) {
          return [e.message, e.cause instanceof Error];
        }
      };
      const found = [read('a.b'), read('system'), read('missing')];
      Object.defineProperty(window._fenro, 'flags', {
        get() {
          throw new Error('locked');
        },
      });
      return [...found, read('a.b')];
    });
    assert.deepEqual(got, [
      ['value', 1],
      ['value', {resizeHandleWidth: 4}],
      ['value', undefined],
      ["Unable to retrieve flag 'a.b': Error: locked", true],
    ]);
  });
});

describe('the mobile host', () => {
  it('carries every call through the host object that was in the page before the runtime', async () => {
    const mobile = await openRuntimePage(browser, host, {
      beforeLoad: (p) =>
        p.addInitScript(() => {
          window.hostCalls = [];
          window.fenro = {
            invokeAsync(id, text) {
              const call = JSON.parse(text);
              window.hostCalls.push(call);
              const answers = {
                18: [JSON.stringify({ok: true, text: 'main'}), ''],
                37: [JSON.stringify({ok: true, data: {width: 1}}), ''],
                5: [JSON.stringify({ok: false, error: 'no focus'}), ''],
                11: ['', 'host gone'],
                10: ['', ''],
              };
              const [result, error] = answers[call.method];
              setTimeout(() => window._fenroAndroidCallback(id, result, error), 0);
            },
          };
        }),
    });
    const got = await mobile.evaluate(async () => {
      const outcome = (p) => p.then((v) => v, (e) => 'error: ' + e.message);
      const W = fenro.Window;
      return {
        answers: [
          await outcome(W.Name()),
          await outcome(W.Size()),
          await outcome(W.Focus()),
          await outcome(W.Hide()),
          await outcome(W.Height()),
        ],
        calls: window.hostCalls,
      };
    });
    const clientId = await mobile.evaluate(() => fenro.clientId);
    await mobile.closeAll();
    assert.deepEqual(got.answers, [
      'main',
      {width: 1},
      'error: no focus',
      'error: host gone',
      'error: unknown runtime call error',
    ]);
    assert.deepEqual(got.calls[0], {object: 6, method: 18, windowName: '', args: null, clientId});
    assert.equal(calls().length, 0);
  });
});
