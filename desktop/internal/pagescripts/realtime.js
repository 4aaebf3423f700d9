// The real-time connection of the main window: one protocol client for the address the service's
// settings name, and one subscription per wanted channel. `events` tells the feed what happened:
// connected(), dropped(), failed(), delayed() and publication(channel, data, generation).
import {Centrifuge, connectingCodes, disconnectedCodes} from 'centrifuge';

import {isObject, resolveAddress} from './addresses.js';

const kClientOptions = {
  minReconnectDelay: 500,
  maxReconnectDelay: 20000,
  timeout: 5000,
  maxServerPingDelay: 10000,
};

// The address the settings answer names, when it may be used: no user information, and "wss:", or
// "ws:" only beside a plain-http server on the same host.
export function realtimeAddress(settings, origin) {
  const realtime = isObject(settings) ? settings.realtime : null;
  if (!isObject(realtime) || realtime.enabled !== true || typeof realtime.websocketUrl !== 'string') {
    return '';
  }
  const url = resolveAddress(realtime.websocketUrl, origin);
  const server = resolveAddress(origin);
  if (url === null || server === null || url.username !== '' || url.password !== '') return '';
  if (url.protocol === 'wss:') return url.href;
  if (url.protocol === 'ws:' && server.protocol === 'http:' && url.hostname === server.hostname) {
    return url.href;
  }
  return '';
}

// The user's own notification channel: the id in URL-safe Base64 without padding.
export function userNotificationChannel(userId) {
  const bytes = new TextEncoder().encode(userId);
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return 'private:notification.user.' +
      btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// Emitters throw an unheard "error"; a client or subscription let go keeps a silent listener.
function silence(emitter) {
  emitter.removeAllListeners();
  emitter.on('error', () => {});
}

export class RealtimeConnection {
  #events;
  #client = null;
  #address = '';
  #subscriptions = new Map();

  constructor(events) {
    this.#events = events;
  }

  get connected() {
    return this.#client !== null && this.#client.state === 'connected';
  }

  // Connects to `address` (a new client when it changed) and subscribes to exactly `channels`,
  // each subscription stamped with the session `generation` it was made under.
  configure(address, channels, generation) {
    if (address === '') {
      this.drop();
      return;
    }
    if (address !== this.#address || this.#client === null) {
      this.drop();
      this.#connect(address);
    }
    for (const [channel, subscription] of this.#subscriptions) {
      if (!channels.has(channel)) this.#unsubscribe(channel, subscription);
    }
    for (const channel of channels) {
      if (!this.#subscriptions.has(channel)) this.#subscribe(channel, generation);
    }
  }

  drop() {
    const client = this.#client;
    this.#client = null;
    this.#address = '';
    this.#subscriptions.clear();
    if (client !== null) {
      silence(client);
      client.disconnect();
    }
  }

  #connect(address) {
    const client = new Centrifuge(address, kClientOptions);
    this.#client = client;
    this.#address = address;
    client.on('connected', () => this.#events.connected());
    // A drop the client retries by itself is reported as connecting; the first connect is not.
    client.on('connecting', (context) => {
      if (context.code !== connectingCodes.connectCalled) this.#events.dropped();
    });
    // An end the client will not retry: let it go, so the next session check makes a new one.
    client.on('disconnected', (context) => {
      if (context.code === disconnectedCodes.disconnectCalled) return;
      this.drop();
      this.#events.dropped();
    });
    client.on('error', () => this.#events.failed());
    client.connect();
  }

  #subscribe(channel, generation) {
    const subscription = this.#client.newSubscription(channel);
    subscription.on('publication', (context) => {
      this.#events.publication(channel, isObject(context.data) ? context.data : {}, generation);
    });
    subscription.on('error', () => this.#events.delayed());
    this.#subscriptions.set(channel, subscription);
    subscription.subscribe();
  }

  #unsubscribe(channel, subscription) {
    this.#subscriptions.delete(channel);
    silence(subscription);
    this.#client.removeSubscription(subscription);
  }
}
