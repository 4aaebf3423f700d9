// The real-time endpoint against the protocol's published client (the one the bridge script
// bundles), with the options the bridge gives it, and against a bare WebSocket where the test
// needs to see the frames themselves.
import assert from "node:assert/strict";
import {after, before, test} from "node:test";
import {Centrifuge} from "centrifuge";
import {WebSocket} from "/usr/share/nodejs/ws/wrapper.mjs";
import {closeCodes} from "./realtime.mjs";
import {control, eventually, next, request, signIn, startService} from "./testing.mjs";
import {notificationChannel} from "./workspace.mjs";

let service;
let cookie;
let address;
const clients = [];

before(async () => {
  service = await startService({pingSeconds: 1});
  cookie = await signIn(service.origin);
  address = (await request(service.origin, "GET", "/api/settings", {cookie})).body.realtime
      .websocketUrl;
});

after(async () => {
  for (const client of clients) client.disconnect();
  await service.close();
});

// A WebSocket that sends the page's cookie with its upgrade, as a browser does.
function socketWith(sent) {
  return class extends WebSocket {
    constructor(url) {
      super(url, sent ? {headers: {Cookie: sent}} : {});
    }
  };
}

// The protocol client as the bridge configures it; `options` replaces any of them.
function client(options = {}, sent = cookie) {
  const made = new Centrifuge(address, {
    websocket: socketWith(sent),
    minReconnectDelay: 500,
    maxReconnectDelay: 20000,
    timeout: 5000,
    maxServerPingDelay: 10000,
    ...options,
  });
  clients.push(made);
  return made;
}

const userChannel = () => notificationChannel(service.workspace.user.id);

test("the client connects, subscribes to its user's channel and receives what is published there",
     async () => {
  assert.equal(userChannel(), "private:notification.user.dTE");
  const centrifuge = client();
  const connected = next(centrifuge, "connected");
  centrifuge.connect();
  await connected;
  const subscription = centrifuge.newSubscription(userChannel());
  const subscribed = next(subscription, "subscribed");
  subscription.subscribe();
  await subscribed;
  const state = await request(service.origin, "GET", "/control/realtime");
  assert.equal(state.body.subscriptions[userChannel()], 1);

  const published = next(subscription, "publication");
  const added = await control(service.origin, "notifications", {title: "Review", body: "<b>due</b>"});
  assert.equal(added.delivered, 1);
  const publication = await published;
  assert.equal(publication.channel, userChannel());
  assert.deepEqual(publication.data, {notification: added.notification});
  // Nobody subscribes to a conversation's channel: nothing goes out there.
  const [conversation] = service.workspace.conversations.values();
  assert.equal((await control(service.origin, "publish",
                              {channel: conversation.channel, data: {x: 1}})).delivered, 0);

  const unsubscribed = next(subscription, "unsubscribed");
  subscription.unsubscribe();
  await unsubscribed;
  assert.ok(await eventually(async () => {
    const after = await request(service.origin, "GET", "/control/realtime");
    return after.body.subscriptions[userChannel()] === undefined;
  }));
  centrifuge.disconnect();
});

test("a dropped connection reconnects and subscribes again; a signed-out one stays down",
     async () => {
  const centrifuge = client();
  const subscription = centrifuge.newSubscription(userChannel());
  const subscribed = next(subscription, "subscribed");
  subscription.subscribe();
  centrifuge.connect();
  await subscribed;

  const connecting = next(centrifuge, "connecting");
  const reconnected = next(centrifuge, "connected");
  const resubscribed = next(subscription, "subscribed");
  assert.equal((await control(service.origin, "drop", {})).dropped, 1);
  assert.equal((await connecting).code, closeCodes.dropped);
  await reconnected;
  await resubscribed;
  const published = next(subscription, "publication");
  await control(service.origin, "publish", {channel: userChannel(), data: {notification: {id: "x"}}});
  assert.deepEqual((await published).data, {notification: {id: "x"}});

  // Signing out ends the session's connection, and the client does not come back.
  const disconnected = next(centrifuge, "disconnected");
  const own = await signIn(service.origin);
  const sessionClient = client({}, own);
  const sessionConnected = next(sessionClient, "connected");
  sessionClient.connect();
  await sessionConnected;
  const sessionDown = next(sessionClient, "disconnected");
  assert.equal((await request(service.origin, "POST", "/api/auth/logout", {cookie: own})).status,
               204);
  assert.equal((await sessionDown).code, closeCodes.signedOut);
  assert.equal(centrifuge.state, "connected", "another session's connection stays");
  centrifuge.disconnect();
  await disconnected;
});

test("the server's pings keep a quiet connection up, and the client answers them", async () => {
  // A client that tolerates half a second past the ping interval drops a connection whose pings
  // do not come.
  const centrifuge = client({maxServerPingDelay: 500});
  const connected = next(centrifuge, "connected");
  centrifuge.connect();
  await connected;
  const dropped = [];
  centrifuge.on("connecting", (ctx) => dropped.push(ctx));
  const [connection] = [...service.realtime.connections].filter((c) => c.pongs === 0);
  assert.ok(connection, "a fresh connection has answered no ping yet");
  assert.ok(await eventually(() => connection.pongs >= 3, 6000), `pongs: ${connection.pongs}`);
  assert.deepEqual(dropped, []);
  assert.equal(centrifuge.state, "connected");
  centrifuge.disconnect();
});

test("a connection without a session is refused and the client gives up", async () => {
  const centrifuge = client({}, "Neos_Flow_Session=not-issued");
  const disconnected = next(centrifuge, "disconnected");
  centrifuge.connect();
  assert.equal((await disconnected).code, 101);
});

// A bare WebSocket to the endpoint: `send` is each frame it sends, in turn.
async function frames(sends, {origin, sent = cookie} = {}) {
  const headers = {...(sent ? {Cookie: sent} : {}), ...(origin ? {Origin: origin} : {})};
  const ws = new WebSocket(address, {headers});
  const received = [];
  const closed = new Promise((resolve) => {
    ws.on("close", (code) => resolve(code));
    ws.on("unexpected-response", (req, res) => resolve(`HTTP ${res.statusCode}`));
  });
  ws.on("message", (data) => received.push(JSON.parse(data.toString())));
  ws.on("open", async () => {
    for (const text of sends) {
      const expected = received.length + 1;
      ws.send(text);
      await eventually(() => received.length >= expected || ws.readyState !== ws.OPEN, 2000);
    }
    ws.close(1000);
  });
  const code = await closed;
  // Pings may come between the replies; they are not what a case looks at.
  return {code, replies: received.filter((r) => Object.keys(r).length > 0)};
}

test("the endpoint answers the protocol's commands and refuses what breaks it", async () => {
  const connect = JSON.stringify({id: 1, connect: {}});
  const channel = userChannel();
  const cases = [
    {name: "connect, subscribe twice, a foreign channel, unsubscribe, an unknown method",
     sends: [connect,
             JSON.stringify({id: 2, subscribe: {channel}}) + "\n" +
               JSON.stringify({id: 3, subscribe: {channel}}),
             JSON.stringify({id: 4, subscribe: {channel: "private:notification.user.dTI"}}),
             JSON.stringify({id: 5, unsubscribe: {channel}}),
             JSON.stringify({id: 6, rpc: {method: "x"}})],
     code: 1000,
     replies: [{id: 1, connect: true}, {id: 2, subscribe: {}},
               {id: 3, error: {code: 105, message: "already subscribed"}},
               {id: 4, error: {code: 103, message: "permission denied"}},
               {id: 5, unsubscribe: {}}, {id: 6, error: {code: 104, message: "method not found"}}]},
    {name: "no session", sent: "", sends: [connect], code: 1000,
     replies: [{id: 1, error: {code: 101, message: "unauthorized"}}]},
    {name: "a command before the connect", sends: [JSON.stringify({id: 1, subscribe: {channel}})],
     code: closeCodes.badRequest, replies: []},
    {name: "a frame that is not JSON", sends: [connect, "{id: 2"], code: closeCodes.badRequest,
     replies: [{id: 1, connect: true}]},
    {name: "a second connect", sends: [connect, JSON.stringify({id: 2, connect: {}})],
     code: closeCodes.badRequest, replies: [{id: 1, connect: true}]},
    {name: "a page of another origin", origin: "http://example.org", sends: [connect],
     code: "HTTP 403", replies: []},
  ];
  for (const c of cases) {
    const got = await frames(c.sends, {origin: c.origin, sent: c.sent ?? cookie});
    // Of a connect reply only its shape counts: the client id is new each time.
    const replies = got.replies.map((r) => {
      if (!r.connect) return r;
      assert.match(r.connect.client, /^[0-9a-f-]{36}$/, c.name);
      assert.deepEqual([r.connect.ping, r.connect.pong], [1, true], c.name);
      return {id: r.id, connect: true};
    });
    assert.deepEqual({code: got.code, replies}, {code: c.code, replies: c.replies}, c.name);
  }
});
