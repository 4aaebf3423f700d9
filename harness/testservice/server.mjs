// The stand-in of the Koravel service on one loopback origin: its web interface, its pages, its
// real-time endpoint and the control routes through which tests steer it.
import {createServer} from "node:http";
import {serveApi} from "./api.mjs";
import {serveControl} from "./control.mjs";
import {notFound, servePage} from "./pages.mjs";
import {Realtime} from "./realtime.mjs";
import {sessionCookie, Sessions} from "./sessions.mjs";
import {readablePath, SignIn} from "./sign_in.mjs";
import {replyEmpty, replyJson} from "./http_replies.mjs";
import {Workspace} from "./workspace.mjs";

export const realtimePath = "/realtime";

export class Service {
  // `size`: the workspace's conversations and notifications; `pingSeconds`: the real-time
  // endpoint's ping interval.
  constructor({size, pingSeconds} = {}) {
    this.size = size;
    this.sessions = new Sessions();
    this.workspace = new Workspace(size);
    this.signIn = new SignIn();
    this.realtime = new Realtime({sessions: this.sessions, channels: () => this.workspace.channels(),
                                  pingSeconds});
    // Route faults set by the tests: path → {status, delayMs, times}.
    this.faults = new Map();
    // Replaces the real-time settings the web interface gives, when set.
    this.realtimeOverride = {};
    this.delays = new Set();
    this.origin = "";
    this.http = createServer((request, response) => this.serve(request, response));
    this.http.on("upgrade", (request, socket, head) => {
      this.upgrade(request, socket, head).catch((err) => {
        process.stderr.write(`test service: upgrade of ${request.url}: ${err.stack}\n`);
        socket.destroy();
      });
    });
  }

  // Listens on a free port of 127.0.0.1 only: the service answers this machine's tests.
  async listen() {
    await new Promise((resolve, reject) => {
      this.http.once("error", reject);
      this.http.listen(0, "127.0.0.1", resolve);
    });
    this.origin = `http://127.0.0.1:${this.http.address().port}`;
    return this.origin;
  }

  async close() {
    for (const delay of this.delays) delay.end();
    this.realtime.close();
    this.http.closeAllConnections();
    await new Promise((resolve) => this.http.close(resolve));
  }

  realtimeSettings() {
    return {
      enabled: true,
      websocketUrl: this.origin.replace(/^http/, "ws") + realtimePath,
      ...this.realtimeOverride,
    };
  }

  // A fresh workspace of the given size (else of the size the service started with), with no
  // faults, overrides or sign-in options left.
  reset(size = this.size) {
    this.workspace = new Workspace(size);
    this.signIn = new SignIn();
    this.faults.clear();
    this.realtimeOverride = {};
  }

  // The fault set for a path, counted down when it holds for a number of requests.
  faultFor(path) {
    const fault = this.faults.get(path);
    if (!fault) return null;
    if (fault.times !== undefined && --fault.times <= 0) this.faults.delete(path);
    return fault;
  }

  // Waits out a fault's delay; false when the client went away (`peer`, the response or the
  // socket, closed) or the service closed meanwhile.
  delay(fault, peer) {
    if (!fault.delayMs) return Promise.resolve(true);
    return new Promise((resolve) => {
      const delay = {
        end: (done = false) => {
          clearTimeout(delay.timer);
          peer.off("close", delay.gone);
          this.delays.delete(delay);
          resolve(done);
        },
        gone: () => delay.end(false),
      };
      delay.timer = setTimeout(() => delay.end(true), fault.delayMs);
      peer.on("close", delay.gone);
      this.delays.add(delay);
    });
  }

  async serve(request, response) {
    try {
      await this.route(request, response);
    } catch (err) {
      // A fault of the stand-in itself: an answer the test can see, never a hung request.
      process.stderr.write(`test service: ${request.method} ${request.url}: ${err.stack}\n`);
      if (!response.headersSent) replyJson(response, 500, {error: "stand-in failure: " + err});
      else response.destroy();
    }
  }

  async route(request, response) {
    const url = new URL(request.url, "http://127.0.0.1");
    if (url.pathname.startsWith("/control/")) return serveControl(this, request, response, url);
    const fault = this.faultFor(url.pathname);
    if (fault) {
      if (!(await this.delay(fault, response))) return undefined;
      if (fault.status) return replyJson(response, fault.status, {error: "set by the test control"});
    }
    if (url.pathname === "/api/auth/me") this.signIn.saw(request.headers);
    if (url.pathname.startsWith("/api/")) return serveApi(this, request, response, url);
    if (request.method !== "GET" && request.method !== "HEAD") {
      return replyJson(response, 405, {error: "pages take GET"}, {Allow: "GET, HEAD"});
    }
    if (url.pathname === "/login") return this.signInPage(response);
    if (!servePage(this, response, url)) notFound(response);
    return undefined;
  }

  // The sign-in as a page: sets the session cookie and goes to the application.
  signInPage(response) {
    const cookies = [this.sessions.signIn().cookie];
    if (this.signIn.options.readableCookie) {
      cookies.push(`${sessionCookie}=${this.signIn.issueReadable()}; Path=${readablePath}; ` +
                   "SameSite=Lax");
    }
    replyEmpty(response, 302, {"Set-Cookie": cookies, "Location": "/"});
  }

  async upgrade(request, socket, head) {
    const url = new URL(request.url, "http://127.0.0.1");
    const refuse = (status) => {
      socket.end(`HTTP/1.1 ${status} Refused\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    };
    if (url.pathname !== realtimePath) return refuse(404);
    // A page of another origin must not read the user's publications with the user's cookie.
    const origin = request.headers.origin;
    if (origin !== undefined && origin !== this.origin) return refuse(403);
    const fault = this.faultFor(url.pathname);
    if (fault) {
      if (!(await this.delay(fault, socket))) return socket.destroy();
      if (fault.status) return refuse(fault.status);
    }
    this.realtime.upgrade(request, socket, head, this.sessions.of(request.headers));
    return undefined;
  }
}
