// The detached-chat marker in local storage tells the service's page that the chat is shown by the
// client, so the page shows no chat of its own. The main window keeps it while a chat exists.
import {kMarkerLifetime, kMarkerPrefix} from './marker_guard.js';

export class DetachedMarker {
  #win;
  #key = '';

  constructor(win) {
    this.#win = win;
    // Another document removed it (or cleared the storage): the chat is still ours.
    win.addEventListener('storage', (event) => {
      if (this.#key !== '' && (event.key === this.#key || event.key === null) && event.newValue === null) {
        this.#write(this.#key);
      }
    });
  }

  assert(userId, companyId, chatPath) {
    if (userId === '' || companyId === '' || chatPath === '') return;
    this.#write(kMarkerPrefix + companyId + '.' + userId);
  }

  remove() {
    if (this.#key === '') return;
    const key = this.#key;
    this.#key = '';
    try {
      this.#win.localStorage.removeItem(key);
    } catch {
      // Storage refused (disabled for the page): there is no marker to remove.
    }
    this.#changed(key);
  }

  #write(key) {
    const now = Date.now();
    try {
      this.#win.localStorage.setItem(key, JSON.stringify({
        ownerId: 'koravel-desktop', updatedAt: now, expiresAt: now + kMarkerLifetime,
      }));
    } catch {
      return;
    }
    this.#key = key;
    this.#changed(key);
  }

  #changed(key) {
    this.#win.dispatchEvent(new this.#win.CustomEvent('koravel:chat-detach-changed', {detail: {key}}));
  }
}
