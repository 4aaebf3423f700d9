"""The test service as the client's tests meet it: started by the ctest fixture, at the address
it wrote (KORAVEL_TEST_SERVICE_ADDRESS_FILE)."""

import http.client
import json
import os
import unittest
import urllib.parse
from pathlib import Path

SESSION_COOKIE = "Neos_Flow_Session"


def address():
    return Path(os.environ["KORAVEL_TEST_SERVICE_ADDRESS_FILE"]).read_text().strip()


def request(method, path, body=None, headers=None):
    parts = urllib.parse.urlsplit(address())
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=10)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        answer = connection.getresponse()
        return answer.status, answer.getheaders(), answer.read()
    finally:
        connection.close()


def header(headers, name):
    return [value for key, value in headers if key.lower() == name.lower()]


class TestService(unittest.TestCase):
    def test_listens_on_loopback_only(self):
        self.assertRegex(address(), r"^http://127\.0\.0\.1:\d+$")

    def test_login_sets_a_session_cookie_that_the_state_reports(self):
        status, headers, _ = request("GET", "/login")
        self.assertEqual(status, 302)
        cookies = header(headers, "Set-Cookie")
        self.assertEqual(len(cookies), 1)
        name_value, *attributes = [part.strip() for part in cookies[0].split(";")]
        name, value = name_value.split("=", 1)
        self.assertEqual(name, SESSION_COOKIE)
        self.assertRegex(value, r"^[0-9a-f]{32}$")
        # What the client keeps: HttpOnly and no expiry of its own.
        lowered = [attribute.lower() for attribute in attributes]
        self.assertIn("httponly", lowered)
        self.assertFalse([a for a in lowered if a.startswith(("expires", "max-age"))], attributes)

        _, _, body = request("GET", "/api/state", headers={"Cookie": f"{SESSION_COOKIE}={value}"})
        self.assertEqual(json.loads(body)["session"], value)
        _, _, body = request("GET", "/api/state")
        self.assertEqual(json.loads(body)["session"], "")

    def test_a_readable_cookie_of_the_same_name_is_told_apart_in_what_the_state_saw(self):
        request("POST", "/control/state", json.dumps({"readableCookie": True}))
        try:
            _, headers, _ = request("GET", "/login")
        finally:
            request("POST", "/control/state", json.dumps({"readableCookie": False}))
        cookies = header(headers, "Set-Cookie")
        self.assertEqual(len(cookies), 2)
        kept, readable = [cookie.split(";")[0].split("=", 1)[1] for cookie in cookies]
        self.assertNotIn("httponly", cookies[1].lower())
        self.assertIn("path=/api", cookies[1].lower())
        _, _, before = request("GET", "/control/seen")
        # The longer path first, as browsers send them.
        _, _, body = request("GET", "/api/state", headers={
            "Cookie": f"{SESSION_COOKIE}={readable}; {SESSION_COOKIE}={kept}"})
        self.assertEqual(json.loads(body)["session"], kept)
        request("GET", "/api/state", headers={"Cookie": f"{SESSION_COOKIE}={readable}"})
        _, _, after = request("GET", "/control/seen")
        self.assertEqual(json.loads(after)[len(json.loads(before)):],
                         [{"session": kept, "readable": readable},
                          {"session": "", "readable": readable}])

    def test_logout_ends_the_cookie(self):
        status, headers, _ = request("GET", "/logout")
        self.assertEqual(status, 302)
        self.assertIn("max-age=0", header(headers, "Set-Cookie")[0].lower())

    def test_control_changes_what_the_state_reports(self):
        notice = {"id": "n1", "kind": "chat", "title": "Ada", "body": "hello", "path": "/c/1",
                  "conversation": "c1"}
        status, _, _ = request("POST", "/control/state",
                               json.dumps({"chats": ["c1", "c2"], "notificationCount": 3,
                                           "notice": notice}))
        self.assertEqual(status, 200)
        _, _, body = request("GET", "/api/state")
        state = json.loads(body)
        self.assertEqual(state["chats"], ["c1", "c2"])
        self.assertEqual(state["notificationCount"], 3)
        self.assertEqual(state["notice"], notice)
        request("POST", "/control/state", json.dumps({"chats": [], "notificationCount": 0,
                                                      "notice": None}))

    def test_bad_control_requests_change_nothing(self):
        _, _, before = request("GET", "/api/state")
        for body in ['{"unreadEverything": 1}', "[1, 2]", "{not json"]:
            with self.subTest(body=body):
                status, _, _ = request("POST", "/control/state", body)
                self.assertEqual(status, 400)
        _, _, after = request("GET", "/api/state")
        self.assertEqual(json.loads(after), json.loads(before))

    def test_pages_and_unknown_routes(self):
        for path, status, kind in [("/", 200, "text/html"), ("/test-company/chat", 200, "text/html"),
                                   ("/page.js", 200, "text/javascript"),
                                   ("/test-companyX", 404, "text/plain"),
                                   ("/elsewhere", 404, "text/plain")]:
            with self.subTest(path=path):
                got, headers, body = request("GET", path)
                self.assertEqual(got, status)
                self.assertTrue(header(headers, "Content-Type")[0].startswith(kind))
                if kind == "text/html":
                    self.assertIn(b'<script src="/page.js">', body)


if __name__ == "__main__":
    unittest.main()
