// What the stand-in page script (page.js) reports as bridge packets, read from /api/state: the
// client's end-to-end tests set it through /control/state and read at /control/seen the session
// cookies each state request carried.
import {sessionValues, token} from "./sessions.mjs";

// The cookie scripts can read: the session cookie's name, a path that covers the state route.
export const readablePath = "/api";

export function defaultPageState(company) {
  return {
    companyName: company.name,
    companyPath: "/" + company.slug,
    chatPath: "/" + company.slug + "/chat",
    chats: [],
    notificationCount: 0,
    notice: null,
    // A page that is signed out goes to the login route.
    signIn: false,
    // The login route also sets a session cookie of the same name that scripts can read.
    readableCookie: false,
  };
}

export class PageState {
  constructor(company) {
    this.state = defaultPageState(company);
    this.readable = new Set();
    this.seenRequests = [];
  }

  issueReadable() {
    const value = token();
    this.readable.add(value);
    return value;
  }

  // The session of a state request: its session cookie, not the readable one.
  saw(headers) {
    const values = sessionValues(headers);
    const session = values.find((v) => !this.readable.has(v)) ?? "";
    const readable = values.find((v) => this.readable.has(v)) ?? "";
    this.seenRequests.push({session, readable});
    return session;
  }

  seen() {
    return [...this.seenRequests];
  }

  // Replaces the keys it names; an unknown key refuses the whole change (the reason), else null.
  update(changes) {
    const unknown = Object.keys(changes).filter((k) => !Object.hasOwn(this.state, k)).sort();
    if (unknown.length > 0) return "unknown state keys: " + unknown.join(", ");
    Object.assign(this.state, changes);
    return null;
  }
}
