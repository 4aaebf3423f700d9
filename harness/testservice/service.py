#!/usr/bin/env python3
"""A small local stand-in of the Koravel service for the client's end-to-end tests.

It serves, on 127.0.0.1 only, a page whose script (page.js) waits for the client's bridge
configuration (window.__koravelConfig), then posts bridge packets with its nonce: "ready", the
session, a snapshot of unread counts and, when one is set, a notice; told to sign in, a page that
is signed out goes to the login route. That route sets the service's session cookie (HttpOnly, no
expiry: what the client makes persistent) and, when asked to, one of the same name that scripts
can read (which the client must not keep). A test changes what the page reports through the
control route and reads there the session cookies each state request carried.

It is deliberately small: no real-time protocol and no workspace pages. A fuller stand-in of the
service replaces it when the tests need those.

  service.py --address-file FILE    listen on a free port; FILE then holds http://127.0.0.1:PORT
"""

import argparse
import http.server
import json
import os
import secrets
import sys
import threading
from pathlib import Path

SESSION_COOKIE = "Neos_Flow_Session"
# The company's pages: the page below answers for any path under it.
COMPANY_PATH = "/test-company"
PAGE_SCRIPT = Path(__file__).with_name("page.js")

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Koravel test service</title></head>
<body><h1>Koravel test service</h1><p id="status">waiting for the desktop bridge</p>
<script src="/page.js"></script></body></html>
"""

# What the page reports; the control route replaces any of these keys.
DEFAULT_STATE = {
    "companyName": "Test Company",
    "companyPath": COMPANY_PATH,
    "chatPath": COMPANY_PATH + "/chat",
    "chats": [],
    "notificationCount": 0,
    "notice": None,
    # A page that is signed out goes to the login route.
    "signIn": False,
    # The login route also sets a session cookie of the same name that scripts can read.
    "readableCookie": False,
}
# The cookie a script can read: same name, a path that covers the state route.
READABLE_PATH = "/api"


class Service:
    """The state the page reports, shared by the request threads."""

    def __init__(self):
        self._lock = threading.Lock()
        self._state = dict(DEFAULT_STATE)
        self._readable = set()
        self._seen = []

    def issue_readable(self):
        token = secrets.token_hex(16)
        with self._lock:
            self._readable.add(token)
        return token

    def saw(self, values):
        """The session of a state request: its session cookie, not the readable one."""
        with self._lock:
            session = next((v for v in values if v not in self._readable), "")
            readable = next((v for v in values if v in self._readable), "")
            self._seen.append({"session": session, "readable": readable})
        return session

    def seen(self):
        with self._lock:
            return list(self._seen)

    def state(self):
        with self._lock:
            return dict(self._state)

    def update(self, changes):
        unknown = set(changes) - set(DEFAULT_STATE)
        if unknown:
            raise ValueError("unknown state keys: " + ", ".join(sorted(unknown)))
        with self._lock:
            self._state.update(changes)


def session_values(headers):
    """Every value of the session cookie the request carries: two of that name may come."""
    values = []
    for pair in headers.get("Cookie", "").split(";"):
        name, _, value = pair.strip().partition("=")
        if name == SESSION_COOKIE and value:
            values.append(value)
    return values


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "KoravelTestService/1"

    def log_message(self, format, *args):  # noqa: A002 - the base class names it so
        sys.stderr.write("test service: " + (format % args) + "\n")

    def reply(self, status, body, content_type, headers=()):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def reply_json(self, status, value, headers=()):
        self.reply(status, json.dumps(value), "application/json", headers)

    def do_GET(self):  # noqa: N802 - the base class's name
        path = self.path.split("?", 1)[0]
        if path == "/page.js":
            self.reply(200, PAGE_SCRIPT.read_bytes(), "text/javascript")
        elif path == "/api/state":
            session = self.server.service.saw(session_values(self.headers))
            self.reply_json(200, {"session": session, **self.server.service.state()})
        elif path == "/control/seen":
            self.reply_json(200, self.server.service.seen())
        elif path == "/login":
            # A session cookie as the service issues it: the client, not the service, keeps it.
            cookie = f"{SESSION_COOKIE}={secrets.token_hex(16)}; Path=/; HttpOnly; SameSite=Lax"
            headers = [("Set-Cookie", cookie), ("Location", "/")]
            if self.server.service.state()["readableCookie"]:
                readable = (f"{SESSION_COOKIE}={self.server.service.issue_readable()}; "
                            f"Path={READABLE_PATH}; SameSite=Lax")
                headers.append(("Set-Cookie", readable))
            self.reply(302, "", "text/plain", headers)
        elif path == "/logout":
            cookie = f"{SESSION_COOKIE}=; Path=/; HttpOnly; Max-Age=0"
            self.reply(302, "", "text/plain", [("Set-Cookie", cookie), ("Location", "/")])
        elif path == "/" or path == COMPANY_PATH or path.startswith(COMPANY_PATH + "/"):
            self.reply(200, PAGE, "text/html; charset=utf-8")
        else:
            self.reply(404, "not found\n", "text/plain")

    def do_POST(self):  # noqa: N802
        if self.path != "/control/state":
            self.reply(404, "not found\n", "text/plain")
            return
        try:
            length = int(self.headers.get("Content-Length", "0"))
            changes = json.loads(self.rfile.read(length) or b"{}")
            if not isinstance(changes, dict):
                raise ValueError("the state is a JSON object")
            self.server.service.update(changes)
        except ValueError as err:
            self.reply_json(400, {"error": str(err)})
            return
        self.reply_json(200, self.server.service.state())


def serve(address_file):
    # Loopback only: the service answers the tests of this machine and nobody else.
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.service = Service()
    # Written whole under another name first: a reader never sees half an address.
    partial = address_file.with_name(address_file.name + ".partial")
    partial.write_text(f"http://127.0.0.1:{server.server_port}\n")
    os.replace(partial, address_file)
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser(description="A small local stand-in of the Koravel service.")
    parser.add_argument("--address-file", required=True, type=Path,
                        help="where the service's address goes once it listens")
    serve(parser.parse_args().address_file)


if __name__ == "__main__":
    main()
