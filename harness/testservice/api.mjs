// The service's web interface under /api/, as far as the client's page scripts read it. Every
// route but the sign-in needs a live session; a request without one gets 401.
import {integerParam, jsonBody, replyEmpty, replyJson} from "./http_replies.mjs";
import {pageLimit} from "./workspace.mjs";

const conversationRoute = /^\/api\/chat\/([a-z-]+)\/([^/]+)\/(messages|read)\/?$/;
const userRoute = /^\/api\/users\/([^/]+)\/?$/;

// Each route: its path (or pattern), the methods it answers and its handler.
// A handler gets (service, request, url, match, session) and gives [status, body, headers].
const routes = [
  {path: "/api/auth/login", methods: ["POST"], open: true, handle: signIn},
  {path: "/api/auth/me", methods: ["GET"], handle: (s) => [200, s.workspace.me()]},
  {path: "/api/auth/logout", methods: ["POST"], handle: signOut},
  {path: "/api/settings", methods: ["GET"], handle: (s) => [200, {realtime: s.realtimeSettings()}]},
  {path: "/api/chat/bootstrap", methods: ["GET"], handle: (s) => [200, s.workspace.bootstrap()]},
  {path: "/api/notifications", methods: ["GET"], handle: notifications},
  {
    path: "/api/notifications/unread-count", methods: ["GET"],
    handle: (s) => [200, {unreadCount: s.workspace.unreadCount()}],
  },
  {pattern: conversationRoute, methods: ["GET", "POST"], handle: conversation},
  {pattern: userRoute, methods: ["PUT", "PATCH"], handle: updateUser},
];

function signIn(service) {
  const {cookie} = service.sessions.signIn();
  return [200, service.workspace.me(), {"Set-Cookie": cookie}];
}

function signOut(service, request, url, match, session) {
  service.realtime.dropSession(session);
  return [204, null, {"Set-Cookie": service.sessions.signOut(session)}];
}

function notifications(service, request, url) {
  const limit = integerParam(url.searchParams, "limit", pageLimit, 1, pageLimit);
  if (limit.error) return [limit.status, {error: limit.error}];
  const offset = integerParam(url.searchParams, "offset", 0, 0, Number.MAX_SAFE_INTEGER);
  if (offset.error) return [offset.status, {error: offset.error}];
  return [200, service.workspace.notificationPage(offset.value, limit.value)];
}

function conversation(service, request, url, match) {
  const [, segment, id, action] = match;
  const found = service.workspace.conversationAt(segment, decodeURIComponent(id));
  if (!found) return [404, {error: "no such conversation"}];
  const expected = action === "read" ? "POST" : "GET";
  if (request.method !== expected) return [405, {error: `${action} takes ${expected}`}];
  if (action === "read") {
    found.unread = false;
    return [204, null];
  }
  const limit = integerParam(url.searchParams, "limit", pageLimit, 1, pageLimit);
  if (limit.error) return [limit.status, {error: limit.error}];
  const page = service.workspace.messagePage(found, url.searchParams.get("before"), limit.value);
  if (!page) return [400, {error: "before names no message of this conversation"}];
  return [200, page];
}

async function updateUser(service, request, url, match) {
  if (decodeURIComponent(match[1]) !== service.workspace.user.id) {
    return [403, {error: "only the signed-in user can be changed"}];
  }
  const body = await jsonBody(request);
  if (body.error) return [body.status, {error: body.error}];
  const refusal = service.workspace.updateUser(body.value);
  if (refusal) return [400, {error: refusal}];
  return [200, {user: service.workspace.me().user}];
}

function routeOf(pathname) {
  for (const route of routes) {
    if (route.path === pathname) return {route, match: [pathname]};
    const match = route.pattern?.exec(pathname);
    if (match) return {route, match};
  }
  return null;
}

// Answers a request under /api/.
export async function serveApi(service, request, response, url) {
  const found = routeOf(url.pathname);
  const [status, body, headers = {}] = await answer(service, request, url, found);
  if (body === null) replyEmpty(response, status, headers);
  else replyJson(response, status, body, headers);
}

async function answer(service, request, url, found) {
  if (!found) return [404, {error: "no such route"}];
  const {route, match} = found;
  if (!route.methods.includes(request.method)) {
    return [405, {error: `${url.pathname} takes ${route.methods.join(" or ")}`},
      {Allow: route.methods.join(", ")}];
  }
  const session = service.sessions.of(request.headers);
  if (!route.open && session === null) return [401, {error: "sign in first"}];
  return route.handle(service, request, url, match, session);
}
