// Conversations from the chat bootstrap, and the notices made of chat messages and workspace
// notifications. Everything here reads the service's answers defensively: a field of the wrong type
// counts as missing.
import {idText, isObject} from './addresses.js';

const kMostBodyUnits = 240;

// [bootstrap array, type, the service's kind in the messages address]
const kConversationSources = [
  ['users', 'direct', 'direct'],
  ['projectChannels', 'project', 'projects'],
  ['boardChannels', 'board', 'boards'],
  ['groupChannels', 'group', 'groups'],
  ['roomChannels', 'group', 'groups'],
];

const nonEmptyText = (value) => (typeof value === 'string' && value !== '' ? value : '');

export function conversationRecord(entry, type, kind) {
  if (!isObject(entry)) return null;
  const id = idText(entry.id);
  if (id === '') return null;
  const conversationId = idText(entry.conversationId);
  const path = type === 'direct' && conversationId !== ''
      ? '/api/chat/direct-conversations/' + encodeURIComponent(conversationId) + '/messages'
      : '/api/chat/' + kind + '/' + encodeURIComponent(id) + '/messages';
  return {
    id,
    key: type + ':' + id,
    type,
    title: nonEmptyText(entry.title) || nonEmptyText(entry.displayName) || 'Koravel Chat',
    channel: nonEmptyText(entry.channel),
    unread: entry.unread === true,
    path,
  };
}

// Keyed by the conversation's key; a later entry with the same key takes the earlier one's place.
export function conversationList(bootstrap) {
  const conversations = new Map();
  if (!isObject(bootstrap)) return conversations;
  for (const [field, type, kind] of kConversationSources) {
    const entries = bootstrap[field];
    if (!Array.isArray(entries)) continue;
    for (const entry of entries) {
      const record = conversationRecord(entry, type, kind);
      if (record) conversations.set(record.key, record);
    }
  }
  return conversations;
}

export function chatNotice(message, conversation, userId, chatPath) {
  if (!isObject(message)) return null;
  const id = idText(message.id);
  if (id === '') return null;
  const sender = idText(message.senderId) ||
      (isObject(message.sender) ? idText(message.sender.id) : '');
  if (sender !== '' && sender === userId) return null;
  if (message.silent === true) return null;
  return {id, kind: 'chat', title: conversation.title, body: 'New chat message', path: chatPath,
          conversation: conversation.key};
}

export function workspaceNotice(notification) {
  if (!isObject(notification)) return null;
  const id = idText(notification.id);
  if (id === '' || (notification.readAt !== undefined && notification.readAt !== null)) return null;
  const body = (nonEmptyText(notification.body) || 'New Koravel notification').replace(/<[^>]*>/g, '');
  return {
    id,
    kind: 'notification',
    title: nonEmptyText(notification.title) || 'Koravel',
    body: body.slice(0, kMostBodyUnits),
    path: nonEmptyText(notification.linkUrl) || '/',
    conversation: '',
  };
}

export const noticeKey = (kind, id) => kind + ':' + id;

// Whether a `createdAt` (a date text or milliseconds) lies before `start`; an unreadable one does not.
export function createdBefore(createdAt, start) {
  const time = typeof createdAt === 'number' ? createdAt
      : typeof createdAt === 'string' ? Date.parse(createdAt) : NaN;
  return Number.isFinite(time) && time < start;
}
