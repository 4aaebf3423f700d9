// The service's data for one signed-in user in one company: the conversations of the chat with
// their messages, and the workspace notifications. Everything lives in memory; the queries answer
// the pages the web interface serves, so they stay cheap for hundreds of conversations and
// thousands of notifications.

// The bootstrap array, the route segment and the channel prefix of each conversation type.
const kinds = {
  direct: {list: "users", segment: "direct"},
  project: {list: "projectChannels", segment: "projects"},
  board: {list: "boardChannels", segment: "boards"},
  group: {list: "groupChannels", segment: "groups"},
  room: {list: "roomChannels", segment: "groups"},
};

// The route segments of the message and read calls, and the conversation types they reach.
const segmentTypes = {
  "direct": ["direct"],
  "direct-conversations": ["direct"],
  "projects": ["project"],
  "boards": ["board"],
  "groups": ["group", "room"],
};

export const pageLimit = 100;

// A user's own notification channel: its id in Base64 with the URL-safe alphabet, no padding.
export function notificationChannel(userId) {
  return "private:notification.user." + Buffer.from(String(userId)).toString("base64url");
}

function inboxChannel(userId) {
  return "private:chat.inbox.user." + Buffer.from(String(userId)).toString("base64url");
}

const defaultSeed = {
  user: {id: "u1", displayName: "Ada Lindqvist", themePreference: "system", languagePreference: "en"},
  company: {id: "c1", name: "Test Company", slug: "test-company", chatEnabled: true},
  people: [{id: "u2", displayName: "Bo Marsh"}, {id: "u3", displayName: "Cleo Ferris"}],
};

// The conversations and notifications of a generated workspace: `conversations` of them spread
// over the five types, every fifth unread, and `notifications` of them, every third already read.
function generated({conversations, notifications}, people, now) {
  const types = Object.keys(kinds);
  const made = [];
  for (let i = 0; i < conversations; i++) {
    const type = types[i % types.length];
    const n = i + 1;
    const person = people[i % people.length];
    made.push({
      type,
      id: type === "direct" ? `${person.id}-${n}` : `${type[0]}${n}`,
      conversationId: type === "direct" ? `d${n}` : undefined,
      title: type === "direct" ? undefined : `${type[0].toUpperCase()}${type.slice(1)} ${n}`,
      displayName: type === "direct" ? `${person.displayName} ${n}` : undefined,
      unread: i % 5 === 1,
      messages: [1, 2, 3].map((m) => ({
        senderId: m % 2 ? person.id : undefined,
        body: `Message ${m} of conversation ${n}`,
        createdAt: new Date(now - (conversations - i) * 60_000 - (3 - m) * 1_000),
      })),
    });
  }
  const notices = [];
  for (let i = 0; i < notifications; i++) {
    notices.push({
      title: `Task ${i + 1} changed`,
      body: `<p>The task <b>${i + 1}</b> has a new comment.</p>`,
      linkUrl: `/test-company/tasks/${i + 1}`,
      createdAt: new Date(now - (notifications - i) * 30_000),
      read: i % 3 === 2,
    });
  }
  return {conversations: made, notifications: notices};
}

export class Workspace {
  // `size`: how many conversations and notifications to make ({conversations, notifications}).
  constructor(size = {conversations: 5, notifications: 3}, now = Date.now()) {
    this.user = {...defaultSeed.user};
    this.company = {...defaultSeed.company};
    this.people = defaultSeed.people.map((p) => ({...p}));
    this.nextId = 1;
    this.conversations = new Map();
    this.notifications = [];
    this.unreadOverride = null;
    const seed = generated(size, this.people, now);
    for (const conversation of seed.conversations) this.addConversation(conversation);
    for (const notification of seed.notifications) this.addNotification(notification);
  }

  id(prefix) {
    return `${prefix}${this.nextId++}`;
  }

  // The key the client's scripts give a conversation: rooms count as groups.
  key(type, id) {
    return `${type === "room" ? "group" : type}:${id}`;
  }

  addConversation({type, id, conversationId, title, displayName, unread = false, messages = []}) {
    if (!kinds[type]) throw new Error(`unknown conversation type ${type}`);
    const conversation = {
      type, id, conversationId, title, displayName, unread,
      channel: `chat:${type}.${id}`,
      messages: [],
    };
    this.conversations.set(this.key(type, id), conversation);
    for (const message of messages) this.addMessage(conversation, message);
    conversation.unread = unread;
    return conversation;
  }

  // A message, newest last; a message from someone else makes the conversation unread.
  addMessage(conversation, {senderId = this.user.id, body = "", createdAt = new Date(), silent}) {
    const sender = senderId === this.user.id ? this.user :
      this.people.find((p) => p.id === senderId) ?? {id: senderId, displayName: senderId};
    const message = {
      id: this.id("m"),
      senderId,
      sender: {id: sender.id, displayName: sender.displayName},
      body,
      createdAt: createdAt.toISOString(),
    };
    if (silent !== undefined) message.silent = silent;
    conversation.messages.push(message);
    if (senderId !== this.user.id) conversation.unread = true;
    return message;
  }

  // A notification, newest first.
  addNotification({title, body, linkUrl = "/", createdAt = new Date(), read = false}) {
    const notification = {
      id: this.id("n"),
      title,
      body,
      linkUrl,
      createdAt: createdAt.toISOString(),
      readAt: read ? createdAt.toISOString() : null,
    };
    this.notifications.unshift(notification);
    return notification;
  }

  conversation(key) {
    return this.conversations.get(key);
  }

  // The conversation a message or read route names: its segment and id.
  conversationAt(segment, id) {
    const types = segmentTypes[segment];
    if (!types) return undefined;
    for (const conversation of this.conversations.values()) {
      if (!types.includes(conversation.type)) continue;
      if (segment === "direct-conversations" ? conversation.conversationId === id :
        conversation.id === id) {
        return conversation;
      }
    }
    return undefined;
  }

  channels() {
    return new Set([notificationChannel(this.user.id), inboxChannel(this.user.id),
      ...[...this.conversations.values()].map((c) => c.channel)]);
  }

  me() {
    return {
      user: {
        ...this.user,
        currentCompany: {...this.company},
      },
    };
  }

  bootstrap() {
    const lists = Object.fromEntries(Object.values(kinds).map((k) => [k.list, []]));
    for (const c of this.conversations.values()) {
      const entry = {id: c.id, channel: c.channel, unread: c.unread};
      if (c.conversationId !== undefined) entry.conversationId = c.conversationId;
      if (c.title !== undefined) entry.title = c.title;
      if (c.displayName !== undefined) entry.displayName = c.displayName;
      lists[kinds[c.type].list].push(entry);
    }
    return {...lists, directInboxChannel: inboxChannel(this.user.id)};
  }

  unreadCount() {
    return this.unreadOverride ?? this.notifications.filter((n) => n.readAt === null).length;
  }

  notificationPage(offset, limit) {
    const items = this.notifications.slice(offset, offset + limit);
    const nextOffset = offset + items.length;
    return {items, hasMore: nextOffset < this.notifications.length, nextOffset,
            total: this.notifications.length};
  }

  // Messages newest first, `limit` of them older than the message `before` (from the newest when
  // none); undefined when `before` names no message of the conversation.
  messagePage(conversation, before, limit) {
    let end = conversation.messages.length;
    if (before !== null) {
      end = conversation.messages.findIndex((m) => m.id === before);
      if (end < 0) return undefined;
    }
    const start = Math.max(0, end - limit);
    const messages = conversation.messages.slice(start, end).reverse();
    const page = {messages, hasMore: start > 0};
    if (messages.length > 0) page.nextBefore = messages[messages.length - 1].id;
    return page;
  }

  // The keys of the conversations with unread messages, in the bootstrap's order.
  unreadConversations() {
    return [...this.conversations.entries()].filter(([, c]) => c.unread).map(([key]) => key);
  }

  // The user's own preferences; a field of the wrong type is refused whole.
  updateUser(changes) {
    const allowed = {displayName: "string", themePreference: "string", languagePreference: "string"};
    for (const [name, value] of Object.entries(changes)) {
      if (allowed[name] && typeof value !== allowed[name]) return `${name} must be a ${allowed[name]}`;
    }
    if (changes.themePreference !== undefined &&
        !["system", "light", "dark"].includes(changes.themePreference)) {
      return "themePreference must be system, light or dark";
    }
    for (const name of Object.keys(allowed)) {
      if (changes[name] !== undefined) this.user[name] = changes[name];
    }
    return null;
  }
}
