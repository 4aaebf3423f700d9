// The service's login: the session cookie it issues at sign-in and the sessions it knows.
import {randomBytes} from "node:crypto";

export const sessionCookie = "Neos_Flow_Session";

// Every value of the session cookie a request carries: two of that name may come (one the
// client keeps, one that scripts can read).
export function sessionValues(headers) {
  const values = [];
  for (const pair of (headers.cookie ?? "").split(";")) {
    const at = pair.indexOf("=");
    if (at < 0) continue;
    const name = pair.slice(0, at).trim();
    const value = pair.slice(at + 1).trim();
    if (name === sessionCookie && value) values.push(value);
  }
  return values;
}

export function token() {
  return randomBytes(16).toString("hex");
}

export class Sessions {
  constructor() {
    this.live = new Set();
  }

  // A new session and the cookie that carries it: HttpOnly, on this host only (no Domain) and
  // without an expiry, so that the browser drops it with the process, as the service's does.
  signIn() {
    const session = token();
    this.live.add(session);
    return {session, cookie: `${sessionCookie}=${session}; Path=/; HttpOnly; SameSite=Lax`};
  }

  // The cookie that ends the session in the browser.
  signOut(session) {
    this.live.delete(session);
    return `${sessionCookie}=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0`;
  }

  // The live session a request carries, or null.
  of(headers) {
    return sessionValues(headers).find((value) => this.live.has(value)) ?? null;
  }
}
