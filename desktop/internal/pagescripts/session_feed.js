// Who is signed in, the unread state and the notices of the main window, kept in step with the
// service through session checks and the real-time connection. Work started under an older session
// or check generation is dropped when it comes back.
import {idText, isObject, resolveAddress} from './addresses.js';
import {DetachedMarker} from './detached_marker.js';
import {chatNotice, conversationList, conversationRecord, createdBefore, noticeKey,
        workspaceNotice} from './notices.js';
import {RealtimeConnection, realtimeAddress, userNotificationChannel} from './realtime.js';
import {SeenSet} from './seen_set.js';

const kMostPages = 50;
const kConversationsAtOnce = 4;
const kChatTypes = new Set(['chat.message', 'chat.direct.message', 'chat.group.message']);

export const kStatus = {
  connected: 'Connected',
  checking: 'Connected · checking for updates',
  reconnecting: 'Reconnecting · checking for updates',
  realtimeUnavailable: 'Realtime unavailable · checking for updates',
  delayed: 'Some updates delayed · checking for updates',
  denied: 'Access denied · some updates unavailable',
  offline: 'Offline · retrying automatically',
  signedOut: 'Sign in to Koravel',
};

const is2xx = (status) => status >= 200 && status < 300;

function chatPathOf(company) {
  const slug = isObject(company) ? idText(company.slug) : '';
  if (slug === '' || company.chatEnabled === false) return '';
  return '/' + encodeURIComponent(slug) + '/chat';
}

export class SessionFeed {
  #win;
  #config;
  #post;
  #request;
  #tabs;
  #marker;
  #realtime;
  #key = '';
  #userId = '';
  #companyId = '';
  #chatPath = '';
  #conversations = new Map();
  #seen = new SeenSet();
  #initial = true;
  #sessionStart = Date.now();
  #sessionGeneration = 0;
  #checkGeneration = 0;
  #activity = 0;
  #running = false;
  #repeat = false;
  #stopped = false;

  // `request(address)` resolves with the service's JSON answer or fails with its status;
  // `tabs.setSession(key, chatPath)` hands the session to the tab bar.
  constructor({win, config, post, request, tabs}) {
    this.#win = win;
    this.#config = config;
    this.#post = post;
    this.#request = request;
    this.#tabs = tabs;
    this.#marker = new DetachedMarker(win);
    this.#realtime = new RealtimeConnection({
      connected: () => {
        this.#status(kStatus.connected);
        this.check();
      },
      dropped: () => this.#status(kStatus.reconnecting),
      failed: () => this.#status(kStatus.realtimeUnavailable),
      delayed: () => this.#status(kStatus.delayed),
      publication: (channel, data, generation) => this.#publication(channel, data, generation),
    });
  }

  get #isMain() {
    return this.#config.role === 'main';
  }

  // The service's state may have changed behind the page's back: work under way is superseded.
  forceNextCheck() {
    this.#checkGeneration += 1;
  }

  assertMarker() {
    if (this.#isMain) this.#marker.assert(this.#userId, this.#companyId, this.#chatPath);
  }

  stop() {
    this.#stopped = true;
    this.#sessionGeneration += 1;
    this.#realtime.drop();
  }

  // A response to one of the page's own requests: its sign-out and its login or company changes.
  pageResponse(address, status) {
    const url = resolveAddress(address, this.#win.location.href);
    if (url === null || url.origin !== this.#config.origin) return;
    if (url.pathname === '/api/auth/logout') {
      if (!is2xx(status) && status !== 401) return;
      this.#checkGeneration += 1;
      this.#signOut();
    } else if (is2xx(status) &&
               (url.pathname.startsWith('/api/auth/') || url.pathname.startsWith('/api/companies/'))) {
      this.#checkGeneration += 1;
    } else {
      return;
    }
    if (!this.#isMain) this.#post('refresh-session');
    this.check();
  }

  async check() {
    if (this.#stopped) return;
    if (this.#running) {
      this.#repeat = true;
      return;
    }
    this.#running = true;
    const checkGeneration = this.#checkGeneration;
    let userSeen = false;
    try {
      const me = await this.#request('/api/auth/me');
      if (this.#stopped) return;
      if (this.#checkGeneration !== checkGeneration) {
        this.#repeat = true;
        return;
      }
      const user = isObject(me) && isObject(me.user) ? me.user : null;
      if (user === null || idText(user.id) === '') {
        this.#signOut();
        return;
      }
      userSeen = true;
      await this.#signedIn(user, checkGeneration);
    } catch (error) {
      if (this.#stopped) return;
      if (this.#checkGeneration !== checkGeneration) {
        this.#repeat = true;
        return;
      }
      const status = error?.status ?? 0;
      if (!userSeen && (status === 401 || status === 403)) {
        this.#signOut();
        return;
      }
      this.#status(status === 403 ? kStatus.denied : kStatus.offline);
    } finally {
      this.#running = false;
      if (this.#repeat && !this.#stopped) {
        this.#repeat = false;
        queueMicrotask(() => this.check());
      }
    }
  }

  async #signedIn(user, checkGeneration) {
    const company = isObject(user.currentCompany) ? user.currentCompany : null;
    const companyId = company ? idText(company.id) : '';
    const key = idText(user.id) + ':' + companyId;
    if (key !== this.#key) {
      this.#resetSession();
      this.#sessionGeneration += 1;
      this.#key = key;
      this.#initial = true;
      this.#sessionStart = Date.now();
    }
    this.#userId = idText(user.id);
    this.#companyId = companyId;
    this.#chatPath = chatPathOf(company);
    const slug = company ? idText(company.slug) : '';
    this.#post('session', {
      session: key,
      chatPath: this.#chatPath,
      companyName: company && typeof company.name === 'string' ? company.name : '',
      companyPath: slug === '' ? '' : '/' + encodeURIComponent(slug),
    });
    this.#tabs.setSession(key, this.#chatPath);
    if (!this.#isMain) return;

    this.assertMarker();
    const sessionGeneration = this.#sessionGeneration;
    const activity = this.#activity;
    const current = () => this.#sessionGeneration === sessionGeneration &&
        this.#checkGeneration === checkGeneration;
    const [settings, bootstrap, notifications, unread] = await Promise.all([
      this.#request('/api/settings'),
      this.#chatPath === '' ? {} : this.#request('/api/chat/bootstrap'),
      this.#request('/api/notifications?limit=100'),
      this.#request('/api/notifications/unread-count'),
    ]);
    if (!current()) return;
    this.#conversations = conversationList(bootstrap);
    this.#connect(settings, bootstrap, sessionGeneration);
    await this.#walkNotifications(notifications, current);
    const unreadConversations = [...this.#conversations.values()].filter((c) => c.unread);
    for (let i = 0; i < unreadConversations.length && current(); i += kConversationsAtOnce) {
      await Promise.all(unreadConversations.slice(i, i + kConversationsAtOnce)
                            .map((conversation) => this.#walkMessages(conversation, current)));
    }
    if (!current()) return;
    if (this.#activity !== activity) {
      this.#repeat = true;
      return;
    }
    const count = isObject(unread) ? unread.unreadCount : undefined;
    this.#post('snapshot', {
      session: key,
      chats: unreadConversations.map((c) => c.key),
      notificationCount: typeof count === 'number' && Number.isFinite(count) ? count : 0,
    });
    this.#initial = false;
    this.#status(this.#realtime.connected ? kStatus.connected : kStatus.checking);
  }

  #connect(settings, bootstrap, generation) {
    const address = realtimeAddress(settings, this.#config.origin);
    const channels = new Set();
    for (const conversation of this.#conversations.values()) {
      if (conversation.channel !== '') channels.add(conversation.channel);
    }
    if (isObject(bootstrap) && typeof bootstrap.directInboxChannel === 'string' &&
        bootstrap.directInboxChannel !== '') {
      channels.add(bootstrap.directInboxChannel);
    }
    channels.add(userNotificationChannel(this.#userId));
    this.#realtime.configure(address, channels, generation);
  }

  async #walkNotifications(first, current) {
    let page = first;
    for (let pages = 1; ; pages += 1) {
      if (!current()) return;
      const items = isObject(page) && Array.isArray(page.items) ? page.items : [];
      let metSeen = false;
      for (const item of items) {
        if (!isObject(item)) continue;
        const id = idText(item.id);
        if (id !== '' && this.#seen.has(noticeKey('notification', id))) metSeen = true;
        const silent = this.#initial || createdBefore(item.createdAt, this.#sessionStart);
        this.#record(workspaceNotice(item), silent);
      }
      const next = isObject(page) ? page.nextOffset : undefined;
      const more = isObject(page) && page.hasMore === true;
      if (this.#initial || metSeen || !more || items.length === 0 ||
          typeof next !== 'number' || !(next >= 1) || pages >= kMostPages) {
        return;
      }
      page = await this.#request('/api/notifications?limit=100&offset=' + next);
    }
  }

  async #walkMessages(conversation, current) {
    let cursor = null;
    for (let pages = 1; pages <= kMostPages; pages += 1) {
      const page = await this.#request(conversation.path + '?limit=100' +
          (cursor === null ? '' : '&before=' + encodeURIComponent(cursor)));
      if (!current()) return;
      const messages = isObject(page) && Array.isArray(page.messages) ? page.messages : [];
      let reachedKnown = false;
      for (const message of messages) {
        if (!isObject(message)) continue;
        const id = idText(message.id);
        let silent = this.#initial;
        if ((id !== '' && this.#seen.has(noticeKey('chat', id))) ||
            createdBefore(message.createdAt, this.#sessionStart)) {
          reachedKnown = true;
          silent = true;
        }
        this.#record(chatNotice(message, conversation, this.#userId, this.#chatPath), silent);
      }
      const next = isObject(page) ? idText(page.nextBefore) : '';
      const more = isObject(page) && page.hasMore === true;
      if (this.#initial || reachedKnown || !more || next === '' || next === cursor) {
        return;
      }
      cursor = next;
    }
  }

  #record(notice, silent) {
    if (notice === null) return;
    const key = noticeKey(notice.kind, notice.id);
    if (this.#seen.has(key)) return;
    this.#seen.add(key);
    if (!silent) this.#post('notice', {session: this.#key, notice});
  }

  #publication(channel, data, generation) {
    if (generation !== this.#sessionGeneration || this.#key === '' || data.silent === true) return;
    const hasNotification = data.notification !== undefined && data.notification !== null;
    if (hasNotification || kChatTypes.has(data.type)) this.#activity += 1;
    if (hasNotification) {
      this.#record(workspaceNotice(data.notification), false);
      return;
    }
    if (data.type === 'chat.message') {
      const conversation = [...this.#conversations.values()].find((c) => c.channel === channel);
      if (conversation) this.#record(chatNotice(data.message, conversation, this.#userId, this.#chatPath), false);
    } else if (data.type === 'chat.direct.message' || data.type === 'chat.group.message') {
      const direct = data.type === 'chat.direct.message';
      const conversation = direct ? conversationRecord(data.user, 'direct', 'direct')
                                  : conversationRecord(data.group, 'group', 'groups');
      const messageId = idText(data.messageId);
      if (conversation && messageId !== '') {
        const sender = idText(data.senderId) || (direct ? idText(data.user.id) : '');
        this.#record(chatNotice({id: messageId, senderId: sender}, conversation, this.#userId,
                                this.#chatPath), false);
      }
      this.check();
    } else if (data.type === 'company.chatAvailability.changed' &&
               idText(data.companyId) === this.#companyId) {
      this.#checkGeneration += 1;
      this.check();
    }
  }

  #signOut() {
    this.#resetSession();
    this.#sessionGeneration += 1;
    this.#key = '';
    this.#userId = '';
    this.#companyId = '';
    this.#chatPath = '';
    this.#initial = true;
    this.#post('session', {session: '', chatPath: '', companyName: '', companyPath: ''});
    this.#status(kStatus.signedOut);
    this.#tabs.setSession('', '');
  }

  #resetSession() {
    this.#realtime.drop();
    this.#conversations = new Map();
    this.#seen.clear();
    this.#marker.remove();
  }

  #status(status) {
    this.#post('status', {status});
  }
}
