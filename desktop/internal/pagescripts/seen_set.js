// The notice keys already handled, oldest first; past the limit the oldest key is forgotten.

export const kMostSeen = 8192;

export class SeenSet {
  #keys = new Set();

  has(key) {
    return this.#keys.has(key);
  }

  add(key) {
    this.#keys.add(key);
    if (this.#keys.size > kMostSeen) this.#keys.delete(this.#keys.values().next().value);
  }

  clear() {
    this.#keys.clear();
  }
}
