// How pages sign in at the stand-in, for the client's end-to-end tests and the demo: a signed-out
// application page can go to the sign-in page by itself, and the sign-in page can set a second
// session cookie of the same name that scripts can read. Tests read at /control/seen the session
// cookies each session check (`/api/auth/me`) carried.
import {sessionValues, token} from "./sessions.mjs";

// The readable cookie's path: it covers the session check.
export const readablePath = "/api";

export class SignIn {
  constructor() {
    // `auto`: a signed-out application page goes to /login at once.
    this.options = {auto: false, readableCookie: false};
    this.readable = new Set();
    this.seenRequests = [];
  }

  issueReadable() {
    const value = token();
    this.readable.add(value);
    return value;
  }

  // Notes the session cookies of a session check: the kept one and the readable one.
  saw(headers) {
    const values = sessionValues(headers);
    this.seenRequests.push({
      session: values.find((v) => !this.readable.has(v)) ?? "",
      readable: values.find((v) => this.readable.has(v)) ?? "",
    });
  }

  seen() {
    return [...this.seenRequests];
  }

  // Replaces the options it names; an unknown option or one that is not a boolean refuses the
  // whole change (the reason), else null.
  update(changes) {
    const wrong = Object.keys(changes)
        .filter((k) => !Object.hasOwn(this.options, k) || typeof changes[k] !== "boolean").sort();
    if (wrong.length > 0) return "unknown or non-boolean sign-in options: " + wrong.join(", ");
    Object.assign(this.options, changes);
    return null;
  }
}
