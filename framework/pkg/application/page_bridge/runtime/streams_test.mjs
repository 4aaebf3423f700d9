// The page runtime's stream client in a real browser against a scripted stream endpoint: opening,
// sending in batches and parts, the poll loop's framing, its closing answers, back-off and the
// send road's retries, the page's generation and JSON streams.

import assert from 'node:assert/strict';
import {after, before, beforeEach, describe, it} from 'node:test';

import {eventually, launchBrowser, openRuntimePage, startAssetHost, testPageToken} from './page_testing.mjs';

let browser;
let host;
let page;
let endpoint;

// Time in the page: every pause of the runtime is recorded in window.pauses, and those of the
// poll loop (250 ms and longer) pass in a millisecond.
function recordPauses(p) {
  return p.addInitScript(() => {
    const realTimeout = window.setTimeout.bind(window);
    window.pauses = [];
    window.setTimeout = (callback, ms, ...rest) => {
      if (ms > 0) window.pauses.push(ms);
      return realTimeout(callback, ms >= 250 ? 1 : ms, ...rest);
    };
  });
}

function encodeFrames(frames) {
  const parts = [Buffer.from([0x46, 0x53, 0x31, 0x00, 0])];
  const count = Buffer.alloc(4);
  count.writeUInt32BE(frames.length);
  parts.push(count);
  for (const frame of frames) {
    const head = Buffer.alloc(9);
    head.writeUInt32BE(frame.conn, 0);
    head.writeUInt8(frame.kind, 4);
    head.writeUInt32BE(frame.data.length, 5);
    parts.push(head, frame.data);
  }
  return Buffer.concat(parts);
}

function decodeBatch(body) {
  const count = body.readUInt32BE(0);
  const parts = [];
  let at = 4;
  for (let i = 0; i < count; i++) {
    const length = body.readUInt32BE(at);
    parts.push(body.subarray(at + 4, at + 4 + length));
    at += 4 + length;
  }
  assert.equal(at, body.length, 'the batch body has bytes after its parts');
  return parts;
}

// A stand-in of the native endpoint: opens every connection, echoes what it is sent, and answers
// polls with what is queued. `poll` and `send` hold scripted answers taken first.
function streamEndpoint() {
  const state = {queued: [], waiting: [], poll: [], send: [], chunks: new Map()};
  const wake = () => {
    for (const waiter of state.waiting.splice(0)) waiter();
  };
  state.push = (frame) => {
    state.queued.push(frame);
    wake();
  };
  state.handler = async (request, body, response) => {
    const path = new URL(request.url, 'http://host').pathname;
    if (path === '/fenro/stream/poll') {
      if (state.poll.length > 0) return state.poll.shift()(response);
      if (state.queued.length === 0) {
        await new Promise((resolve) => {
          state.waiting.push(resolve);
          setTimeout(resolve, 200);
        });
      }
      // A poll the page gave up on takes nothing: the frames wait for the next one.
      if (!response.socket || response.socket.destroyed) return;
      if (state.queued.length === 0) {
        response.writeHead(204, {'Cache-Control': 'no-store'});
        response.end();
        return;
      }
      const bytes = encodeFrames(state.queued.splice(0));
      response.writeHead(200, {'Content-Type': 'application/octet-stream'});
      response.end(bytes);
      return;
    }
    if (state.send.length > 0) return state.send.shift()(request, body, response);
    const conn = Number(request.headers['x-fenro-stream-conn']);
    const kind = Number(request.headers['x-fenro-stream-kind']);
    const chunk = request.headers['x-fenro-stream-chunk'];
    if (kind === 1) state.push({conn, kind: 1, data: Buffer.alloc(0)});
    if (kind === 0 && chunk) {
      const parts = state.chunks.get(chunk) || [];
      parts[Number(request.headers['x-fenro-stream-chunk-index'])] = body;
      state.chunks.set(chunk, parts);
      const total = Number(request.headers['x-fenro-stream-chunk-total']);
      if (parts.filter(Boolean).length === total) {
        state.push({conn, kind: 0, data: Buffer.concat(parts)});
      }
    } else if (kind === 0 && request.headers['x-fenro-stream-batch']) {
      for (const part of decodeBatch(body)) state.push({conn, kind: 0, data: part});
    } else if (kind === 0) {
      state.push({conn, kind: 0, data: body});
    }
    response.writeHead(204);
    response.end();
  };
  return state;
}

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
  endpoint = streamEndpoint();
  host.handler = endpoint.handler;
  host.requests = [];
  page = await openRuntimePage(browser, host, {beforeLoad: recordPauses});
});

const sends = () => host.requests.filter((r) => r.path === '/fenro/stream/send');
const polls = () => host.requests.filter((r) => r.path === '/fenro/stream/poll');

// Opens a socket in the page as window.socket, recording its events in window.seen.
async function openSocket(name, setup = '') {
  await page.evaluate(
    ([streamName, more]) => {
      window.seen = [];
      const s = new fenro.FenroSocket(streamName);
      window.socket = s;
      try {
        s.send('too early');
      } catch (e) {
        window.seen.push(['send', e.name, e.message]);
      }
      // Events are noted in the order they came: a small blob read sooner than a large one before
      // it must not be noted first.
      let noted = Promise.resolve();
      const note = (entry) => {
        noted = noted.then(async () => window.seen.push(await entry()));
      };
      s.onopen = () => {
        const state = s.readyState;
        note(() => ['open', state]);
      };
      s.onmessage = (e) => note(async () => {
        const data = e.data instanceof Blob ? ['blob', await e.data.text()] : e.data;
        return ['message', data instanceof ArrayBuffer ? new TextDecoder().decode(data) : data];
      });
      s.onerror = () => note(() => ['error']);
      s.onclose = (e) => note(() => ['close', e.code, e.reason, e.wasClean]);
      eval(more);
    },
    [name, setup],
  );
}

const seen = () => page.evaluate(() => window.seen);

describe('a connection', () => {
  it('opens, batches small messages, sends a large one in parts, echoes in order and closes', async () => {
    await openSocket('echo');
    await eventually(async () => (await seen()).some((e) => e[0] === 'open'), 'the open event');
    const [open] = sends();
    const session = await page.evaluate(() => window._fenro.__stream);
    assert.deepEqual(
      {
        session: open.headers['x-fenro-stream-session'],
        generation: open.headers['x-fenro-stream-generation'],
        conn: open.headers['x-fenro-stream-conn'],
        kind: open.headers['x-fenro-stream-kind'],
        name: open.headers['x-fenro-stream-name'],
        type: open.headers['content-type'],
        token: open.headers['x-fenro-page-token'],
        body: open.body.length,
      },
      {
        session: session.session,
        generation: String(session.generation),
        conn: '1',
        kind: '1',
        name: 'echo',
        type: 'application/octet-stream',
        token: testPageToken,
        body: 0,
      },
    );
    assert.equal(polls()[0].headers['x-fenro-stream-session'], session.session);
    assert.equal(polls()[0].headers['x-fenro-stream-generation'], String(session.generation));
    assert.equal(polls()[0].headers['x-fenro-page-token'], testPageToken);

    await page.evaluate(() => {
      socket.send('one');
      socket.send(new TextEncoder().encode('two'));
      socket.send(new Uint8Array([0x74, 0x68, 0x72, 0x65, 0x65]).buffer);
      window.buffered = socket.bufferedAmount;
    });
    await eventually(async () => (await seen()).length === 5, 'three echoes');
    assert.equal(await page.evaluate(() => window.buffered), 11);
    const batch = sends()[1];
    assert.equal(batch.headers['x-fenro-stream-batch'], '3');
    assert.equal(batch.headers['x-fenro-stream-kind'], '0');
    assert.deepEqual(decodeBatch(batch.body).map(String), ['one', 'two', 'three']);

    await page.evaluate(() => {
      socket.binaryType = 'blob';
      socket.send('x'.repeat(600000));
      socket.send(new Blob(['after']));
    });
    await eventually(async () => (await seen()).length === 7, 'the large echo and the blob');
    const parts = sends().filter((r) => r.headers['x-fenro-stream-chunk']);
    assert.deepEqual(
      parts.map((r) => [
        r.headers['x-fenro-stream-chunk-index'],
        r.headers['x-fenro-stream-chunk-total'],
        r.body.length,
      ]),
      [
        ['0', '2', 524288],
        ['1', '2', 600000 - 524288],
      ],
    );
    assert.equal(parts[0].headers['x-fenro-stream-chunk'], parts[1].headers['x-fenro-stream-chunk']);
    const echoes = await seen();
    assert.deepEqual(echoes.slice(0, 5), [
      ['send', 'InvalidStateError', 'Still in CONNECTING state.'],
      ['open', 1],
      ['message', 'one'],
      ['message', 'two'],
      ['message', 'three'],
    ]);
    assert.deepEqual(echoes[5], ['message', ['blob', 'x'.repeat(600000)]]);
    assert.deepEqual(echoes[6], ['message', ['blob', 'after']]);
    assert.equal(await page.evaluate(() => socket.bufferedAmount), 0);

    await page.evaluate(() => socket.close());
    await eventually(async () => (await seen()).length === 8, 'the close event');
    assert.deepEqual((await seen())[7], ['close', 1000, '', true]);
    const close = sends().at(-1);
    assert.equal(close.headers['x-fenro-stream-kind'], '2');
    assert.equal(close.body.length, 0);
    // The last connection gone, the poll loop stops.
    assert.equal(await page.evaluate(() => window._fenro.__stream.polling), false);
    const pollsAfterClose = polls().length;
    await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
    assert.equal(polls().length, pollsAfterClose);
    assert.equal(await page.evaluate(() => window._fenro.__stream.connections.size), 0);
  });

  it('sends a message of a whole part, which no batch body can hold, alone in one request', async () => {
    await openSocket('full');
    await eventually(async () => (await seen()).some((e) => e[0] === 'open'), 'the open event');
    await page.evaluate(() => {
      socket.send('s');
      socket.send('y'.repeat(524288));
      socket.send('t');
    });
    await eventually(async () => (await seen()).length === 5, 'three echoes');
    const data = sends().filter((r) => r.headers['x-fenro-stream-kind'] === '0');
    assert.deepEqual(
      data.map((r) => [r.body.length, r.headers['x-fenro-stream-batch'], r.headers['x-fenro-stream-chunk']]),
      [
        [1, undefined, undefined],
        [524288, undefined, undefined],
        [1, undefined, undefined],
      ],
    );
    assert.deepEqual(
      (await seen()).slice(2).map((e) => e[1].length),
      [1, 524288, 1],
    );
  });

  it('ends every connection by what the poll loop is answered', async () => {
    const kindFour = encodeFrames([{conn: 1, kind: 0, data: Buffer.from('x')}]);
    kindFour[9 + 4] = 4;
    const cut = encodeFrames([{conn: 1, kind: 0, data: Buffer.from('abc')}]).subarray(0, 20);
    const reply = (status, body = '', headers = {}) => (response) => {
      response.writeHead(status, headers);
      response.end(body);
    };
    const octets = {'Content-Type': 'application/octet-stream'};
    const cases = [
      {answer: reply(410, 'session closed\n'), want: [['close', 1001, 'session closed', false]]},
      {
        answer: reply(200, kindFour, octets),
        want: [['close', 1002, 'unrecognised stream framing', false]],
      },
      {answer: reply(200, cut, octets), want: [['close', 1002, 'unrecognised stream framing', false]]},
      {
        answer: reply(200, Buffer.from([0x46, 0x53, 0x31, 0x00, 2, 0, 0, 0, 0]), octets),
        want: [['close', 1002, 'unrecognised stream framing', false]],
      },
      {answer: reply(404, 'no'), want: [['error'], ['close', 1006, 'stream poll failed: 404', false]]},
      {
        answer: reply(200, encodeFrames([{conn: 1, kind: 3, data: Buffer.from('handler failed')}]), octets),
        want: [['error'], ['close', 1006, 'handler failed', false]],
      },
      {
        answer: reply(200, encodeFrames([{conn: 1, kind: 2, data: Buffer.alloc(0)}]), octets),
        want: [['close', 1000, '', true]],
      },
    ];
    for (const c of cases) {
      await page.evaluate(() => {
        window._fenro.__stream.nextConnID = 1;
      });
      endpoint.send.push((request, body, response) => {
        endpoint.poll.push(c.answer);
        endpoint.push({conn: 1, kind: 1, data: Buffer.alloc(0)});
        reply(204)(response);
      });
      await openSocket('ends');
      await eventually(async () => (await seen()).some((e) => e[0] === 'close'), 'the close');
      const events = (await seen()).filter((e) => e[0] !== 'send' && e[0] !== 'open');
      assert.deepEqual(events, c.want, JSON.stringify(c.want));
      endpoint.queued = [];
    }
  });
});

describe('pauses', () => {
  it('polls again after passing failures with a doubling pause up to 5 s, and starts over after a success', async () => {
    const status = (code) => (response) => {
      response.writeHead(code);
      response.end();
    };
    // No 408 here: the browser itself sends a request again that a reused connection answers 408.
    for (const code of [503, 500, 429, 425, 503, 599, 503]) endpoint.poll.push(status(code));
    endpoint.poll.push(status(204));
    endpoint.poll.push(status(502));
    await openSocket('patient');
    await eventually(() => endpoint.poll.length === 0 && polls().length >= 10, 'the scripted polls');
    const pauses = await page.evaluate(() => window.pauses.filter((ms) => ms >= 250));
    assert.deepEqual(pauses.slice(0, 8), [250, 500, 1000, 2000, 4000, 5000, 5000, 250]);
    assert.equal((await seen()).filter((e) => e[0] === 'close').length, 0);
  });

  it('sends again on 429 after 1 ms doubling to 50 ms, and resends only what a batch did not deliver', async () => {
    await openSocket('busy');
    await eventually(async () => (await seen()).some((e) => e[0] === 'open'), 'the open event');
    const busy = (delivered) => (request, body, response) => {
      const headers = {'Retry-After': '0'};
      if (delivered !== undefined) headers['x-fenro-stream-batch'] = delivered;
      response.writeHead(429, headers);
      response.end('receiver is behind\n');
    };
    for (let i = 0; i < 7; i++) endpoint.send.push(busy());
    await page.evaluate(() => {
      window.pauses.length = 0;
      socket.send('alone');
    });
    await eventually(async () => (await seen()).length === 3, 'the retried echo');
    assert.deepEqual(await page.evaluate(() => window.pauses), [1, 2, 4, 8, 16, 32, 50]);

    endpoint.send.push(busy('2'));
    await page.evaluate(() => {
      window.pauses.length = 0;
      for (const m of ['a', 'b', 'c', 'd']) socket.send(m);
    });
    await eventually(async () => (await seen()).length === 5, 'the echoes of the rest');
    const batches = sends().filter((r) => r.headers['x-fenro-stream-batch']);
    assert.deepEqual(
      batches.map((r) => [r.headers['x-fenro-stream-batch'], decodeBatch(r.body).map(String)]),
      [
        ['4', ['a', 'b', 'c', 'd']],
        ['2', ['c', 'd']],
      ],
    );
    // The refused request's receiver took the first two; the stand-in echoes only what it took.
    assert.deepEqual((await seen()).slice(3), [
      ['message', 'c'],
      ['message', 'd'],
    ]);
    assert.deepEqual(await page.evaluate(() => window.pauses), [1]);
  });

  it('fails the connection on a batch acknowledgement outside the batch', async () => {
    for (const bad of ['4', '-1', '1.5', 'x']) {
      await openSocket('busy');
      await eventually(async () => (await seen()).some((e) => e[0] === 'open'), 'the open event');
      endpoint.send.push((request, body, response) => {
        response.writeHead(429, {'Retry-After': '0', 'x-fenro-stream-batch': bad});
        response.end('receiver is behind\n');
      });
      await page.evaluate(() => ['e', 'f', 'g', 'h'].forEach((m) => socket.send(m)));
      await eventually(async () => (await seen()).some((e) => e[0] === 'close'), 'the failure');
      assert.deepEqual(
        (await seen()).slice(-2),
        [['error'], ['close', 1006, 'invalid stream batch acknowledgement', false]],
        bad,
      );
    }
  });
});

describe('the page generation', () => {
  it('grows with every load in the window, even when the clock goes back', async () => {
    const first = await page.evaluate(() => window._fenro.__stream.generation);
    assert.ok(first > 1);
    // A clock far behind what the window has seen: the stored generation still wins.
    const ahead = first + 1e12;
    await page.evaluate((value) => {
      sessionStorage.setItem('__fenro_stream_generation', String(value));
      window.name = 'app-state';
    }, ahead);
    await page.reload();
    await page.waitForFunction(() => window.runtimeModule !== undefined);
    const second = await page.evaluate(() => [window._fenro.__stream.generation, window.name]);
    assert.deepEqual(second, [ahead + 1, `app-state__fenro_stream_generation__:${ahead + 1}`]);
    await page.reload();
    await page.waitForFunction(() => window.runtimeModule !== undefined);
    const third = await page.evaluate(() => [window._fenro.__stream.generation, window.name]);
    assert.deepEqual(third, [ahead + 2, `app-state__fenro_stream_generation__:${ahead + 2}`]);
  });
});

describe('JSON streams', () => {
  it('parse what arrives, send JSON text, and report what does not parse', async () => {
    await page.evaluate(() => {
      window.seen = [];
      const s = fenro.JSONStream('json');
      window.socket = s;
      s.onopen = () => s.send({n: 1, list: ['a']});
      s.onmessage = (e) => window.seen.push(['message', e.data]);
      s.onerror = () => window.seen.push(['error']);
    });
    await eventually(async () => (await seen()).length === 1, 'the echoed value');
    endpoint.push({conn: 1, kind: 0, data: Buffer.from('{not json')});
    endpoint.push({conn: 1, kind: 0, data: Buffer.from('"after"')});
    await eventually(async () => (await seen()).length === 3, 'the error and the next value');
    assert.deepEqual(await seen(), [['message', {n: 1, list: ['a']}], ['error'], ['message', 'after']]);
    const sent = sends().find((r) => r.headers['x-fenro-stream-kind'] === '0');
    assert.equal(String(sent.body), '{"n":1,"list":["a"]}');
  });

  it('decode the messages of a socket the page makes itself, once per message', async () => {
    const got = await page.evaluate(() => {
      class PageSocket extends EventTarget {
        sent = [];
        send(text) {
          this.sent.push(text);
        }
      }
      const made = new PageSocket();
      window._fenro.streamFactory = () => made;
      const s = fenro.JSONStream('own');
      const seenHere = [];
      const listener = (e) => seenHere.push(['listener', e.data]);
      s.addEventListener('message', listener);
      s.addEventListener('message', (e) => seenHere.push(['same', e.data === seenHere.at(-1)[1]]));
      s.onmessage = (e) => seenHere.push(['handler', e.data]);
      s.addEventListener('error', () => seenHere.push(['error']));
      const raw = (data) => made.dispatchEvent(new MessageEvent('message', {data}));
      raw('{"a":1}');
      raw(new TextEncoder().encode('[2]').buffer);
      raw('nope');
      s.removeEventListener('message', listener);
      raw('3');
      s.send({b: 2});
      delete window._fenro.streamFactory;
      return {seen: seenHere, sent: made.sent, binaryType: made.binaryType, same: s === made};
    });
    assert.deepEqual(got.seen, [
      ['listener', {a: 1}],
      ['same', true],
      ['handler', {a: 1}],
      ['listener', [2]],
      ['same', true],
      ['handler', [2]],
      ['error'],
      ['same', false],
      ['handler', 3],
    ]);
    assert.deepEqual(got.sent, ['{"b":2}']);
    assert.equal(got.binaryType, 'arraybuffer');
    assert.equal(got.same, true);
  });
});
