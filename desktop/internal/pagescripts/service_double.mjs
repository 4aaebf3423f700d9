// A stand-in of the service inside the test's browser: the web interface the bridge reads, pages,
// and a real-time endpoint that speaks the protocol's JSON commands over the routed WebSocket.
// Tests change `state`, break a route with `answer(path, ...)`, and publish or drop the connection.

const kChatPage = '<!doctype html><html><head><title>Chat</title></head><body><div id="app">' +
    '<div class="chat-app-mode"><div class="chat-conversation-window chat-app-active">Bea</div></div>' +
    '</div></body></html>';

const kAppPage = '<!doctype html><html><head><title>Workspace</title></head><body><div id="app"></div>' +
    '<script>setTimeout(()=>{document.getElementById("app").innerHTML="<main>Workspace</main>"},30)' +
    '</script></body></html>';

export function defaultState() {
  return {
    user: {id: 'u1', currentCompany: {id: 'c1', name: 'Acme', slug: 'acme'}},
    settings: {realtime: {enabled: true, websocketUrl: 'ws://koravel.test/connection/websocket'}},
    bootstrap: {
      users: [{id: 'u2', conversationId: 'd1', displayName: 'Bea', channel: 'chat:direct.d1', unread: true}],
      projectChannels: [{id: 'p1', title: 'Launch', channel: 'chat:project.p1', unread: false}],
      directInboxChannel: 'chat:inbox.u1',
    },
    notifications: [{id: 'n1', title: 'Old', body: 'before sign-in', createdAt: '2020-01-01T00:00:00Z'}],
    unreadCount: 1,
    messages: {'/api/chat/direct-conversations/d1/messages': [{id: 'm1', senderId: 'u2', createdAt: '2020-01-01T00:00:00Z'}]},
  };
}

export class ServiceDouble {
  constructor(origin) {
    this.origin = origin;
    this.state = defaultState();
    this.requests = [];
    this.overrides = new Map();
    this.pages = new Map([['/app', kAppPage], ['/acme/chat', kChatPage]]);
    this.redirects = new Map();
    this.sockets = [];
    this.channels = new Set();
    this.refusedChannels = new Set();
    this.socketsOpened = 0;
    this.socketsClosed = 0;
    this.refuseSockets = false;
  }

  // The route at `path` answers with `status` and `body` (a text sent as it is), or hangs.
  answer(path, {status = 200, body, hang = false} = {}) {
    this.overrides.set(path, {status, body, hang});
  }

  async attach(page) {
    // Every other origin is a foreign site with one plain page.
    await page.route((url) => url.origin !== this.origin && url.protocol.startsWith('http'), (route) =>
      route.fulfill({status: 200, contentType: 'text/html', body: '<title>Elsewhere</title>'}));
    await page.route(this.origin + '/**', (route) => this.#serve(route));
    await page.routeWebSocket(/\/connection\/websocket$/, (socket) => this.#realtime(socket));
  }

  requested(path) {
    return this.requests.filter((r) => r === path).length;
  }

  publish(channel, data) {
    for (const socket of this.sockets) {
      socket.send(JSON.stringify({push: {channel, pub: {data}}}));
    }
  }

  // Tells the clients to go and not come back (a code the protocol gives for no reconnect).
  disconnect() {
    for (const socket of this.sockets.splice(0)) {
      socket.send(JSON.stringify({push: {disconnect: {code: 3501, reason: 'go away'}}}));
    }
    this.channels.clear();
  }

  drop() {
    for (const socket of this.sockets.splice(0)) socket.close({code: 3000, reason: 'dropped'});
    this.channels.clear();
  }

  #answerFor(path) {
    const s = this.state;
    if (path === '/api/auth/me') return {user: s.user};
    if (path === '/api/settings') return s.settings;
    if (path === '/api/chat/bootstrap') return s.bootstrap;
    if (path === '/api/notifications/unread-count') return {unreadCount: s.unreadCount};
    if (path.startsWith('/api/notifications?')) {
      const offset = Number(new URLSearchParams(path.split('?')[1]).get('offset') ?? 0);
      const items = s.notifications.slice(offset, offset + 100);
      const more = offset + 100 < s.notifications.length;
      return {items, hasMore: more, nextOffset: more ? offset + 100 : null};
    }
    const [messagesPath, query] = path.split('?');
    if (s.messages[messagesPath]) {
      const before = new URLSearchParams(query).get('before');
      const all = s.messages[messagesPath];
      const start = before === null ? 0 : all.findIndex((m) => m.id === before) + 1;
      const messages = all.slice(start, start + 100);
      const more = start + 100 < all.length;
      return {messages, hasMore: more, nextBefore: more ? messages[messages.length - 1].id : null};
    }
    if (path.startsWith('/api/')) return {};
    return undefined;
  }

  async #serve(route) {
    const url = new URL(route.request().url());
    const path = url.pathname + url.search;
    this.requests.push(path);
    // A test's hook may hold the answer back until it has done something meanwhile.
    await this.onRequest?.(path);
    const override = this.overrides.get(path) ?? this.overrides.get(url.pathname);
    if (override?.hang) return;
    if (override) {
      await route.fulfill({status: override.status, contentType: 'application/json',
                           body: override.body ?? JSON.stringify({})});
      return;
    }
    const redirect = this.redirects.get(url.pathname);
    if (redirect !== undefined) {
      await route.fulfill({status: 302, headers: {location: redirect}});
      return;
    }
    const page = this.pages.get(url.pathname);
    if (page !== undefined) {
      await route.fulfill({status: 200, contentType: 'text/html', body: page});
      return;
    }
    const answer = this.#answerFor(path);
    if (answer === undefined) {
      await route.fulfill({status: 404, contentType: 'text/plain', body: 'not found'});
      return;
    }
    await route.fulfill({status: 200, contentType: 'application/json', body: JSON.stringify(answer)});
  }

  #realtime(socket) {
    this.socketsOpened += 1;
    if (this.refuseSockets) {
      socket.close({code: 1011, reason: 'refused'});
      return;
    }
    socket.onClose(() => {
      this.socketsClosed += 1;
    });
    this.sockets.push(socket);
    socket.onMessage((frame) => {
      for (const line of String(frame).split('\n')) {
        if (line.trim() === '') continue;
        const command = JSON.parse(line);
        if (command.connect) {
          socket.send(JSON.stringify({id: command.id, connect: {client: 'c-1', version: '1', ping: 25, pong: false}}));
        } else if (command.subscribe) {
          const channel = command.subscribe.channel;
          if (this.refusedChannels.has(channel)) {
            socket.send(JSON.stringify({id: command.id, error: {code: 100, message: 'internal', temporary: true}}));
          } else {
            this.channels.add(channel);
            socket.send(JSON.stringify({id: command.id, subscribe: {}}));
          }
        } else if (command.unsubscribe) {
          this.channels.delete(command.unsubscribe.channel);
          socket.send(JSON.stringify({id: command.id, unsubscribe: {}}));
        } else if (command.id) {
          socket.send(JSON.stringify({id: command.id}));
        }
      }
    });
  }
}
