// The control routes through which tests steer the stand-in: publish on a channel, add a
// notification or a chat message, set the unread count, drop the real-time connections, make a
// route fail or wait, change the real-time settings, start over, and how pages sign in. Each
// takes a JSON object and answers 200 with JSON, or 400 and the reason.
import {jsonBody, replyJson} from "./http_replies.mjs";
import {closeCodes} from "./realtime.mjs";
import {notificationChannel} from "./workspace.mjs";

const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const isCount = (v) => Number.isInteger(v) && v >= 0;

// Checks the fields a body names against their expected kinds; the first mismatch, else null.
// A kind ending in "?" may be missing.
function mismatch(body, fields) {
  const kinds = {
    string: (v) => typeof v === "string",
    boolean: (v) => typeof v === "boolean",
    object: isObject,
    count: isCount,
  };
  for (const [name, kind] of Object.entries(fields)) {
    const optional = kind.endsWith("?");
    const value = body[name];
    if (value === undefined && optional) continue;
    if (!kinds[kind.replace("?", "")](value)) {
      return `${name} must be ${optional ? "absent or " : ""}a ${kind.replace("?", "")}`;
    }
  }
  return null;
}

// Each handler gets (service, body) and gives [status, answer].
const posts = {
  "/control/sign-in": (service, body) => {
    const refusal = service.signIn.update(body);
    return refusal ? [400, {error: refusal}] : [200, service.signIn.options];
  },
  "/control/publish": (service, body) => {
    const wrong = mismatch(body, {channel: "string", data: "object"});
    if (wrong) return [400, {error: wrong}];
    return [200, {delivered: service.realtime.publish(body.channel, body.data)}];
  },
  "/control/notifications": (service, body) => {
    const wrong = mismatch(body, {title: "string", body: "string?", linkUrl: "string?",
                                  read: "boolean?", publish: "boolean?"});
    if (wrong) return [400, {error: wrong}];
    const notification = service.workspace.addNotification(
        {title: body.title, body: body.body, linkUrl: body.linkUrl, read: body.read});
    let delivered = 0;
    if (body.publish !== false) {
      const channel = notificationChannel(service.workspace.user.id);
      delivered = service.realtime.publish(channel, {notification});
    }
    return [200, {notification, delivered}];
  },
  "/control/messages": (service, body) => {
    const wrong = mismatch(body, {conversation: "string", senderId: "string?", body: "string?",
                                  silent: "boolean?", publish: "boolean?"});
    if (wrong) return [400, {error: wrong}];
    const conversation = service.workspace.conversation(body.conversation);
    if (!conversation) return [400, {error: `no conversation ${body.conversation}`}];
    const message = service.workspace.addMessage(conversation, {
      senderId: body.senderId ?? service.workspace.people[0].id,
      body: body.body ?? "",
      silent: body.silent,
    });
    let delivered = 0;
    if (body.publish !== false) {
      delivered = service.realtime.publish(conversation.channel, {type: "chat.message", message});
    }
    return [200, {message, delivered}];
  },
  "/control/count": (service, body) => {
    if (body.unreadCount !== null && !isCount(body.unreadCount)) {
      return [400, {error: "unreadCount must be a whole number or null"}];
    }
    service.workspace.unreadOverride = body.unreadCount;
    return [200, {unreadCount: service.workspace.unreadCount()}];
  },
  "/control/drop": (service, body) => {
    const wrong = mismatch(body, {code: "count?", reason: "string?"});
    if (wrong) return [400, {error: wrong}];
    const code = body.code ?? closeCodes.dropped;
    if (code < 3000 || code > 4999) return [400, {error: "code must lie in 3000..4999"}];
    if (Buffer.byteLength(body.reason ?? "") > 123) {
      return [400, {error: "reason must fit a close frame (123 bytes)"}];
    }
    return [200, {dropped: service.realtime.drop(code, body.reason)}];
  },
  "/control/faults": (service, body) => {
    const wrong = mismatch(body, {path: "string", status: "count?", delayMs: "count?",
                                  times: "count?"});
    if (wrong) return [400, {error: wrong}];
    if (!body.path.startsWith("/") || body.path.startsWith("/control/")) {
      return [400, {error: "path must be a path of the service outside /control/"}];
    }
    if (body.status !== undefined && (body.status < 400 || body.status > 599)) {
      return [400, {error: "status must lie in 400..599"}];
    }
    if ((body.delayMs ?? 0) > 120_000) return [400, {error: "delayMs must be at most 120000"}];
    if (body.times === 0) return [400, {error: "times must be at least 1"}];
    // Neither a status nor a delay: the path answers normally again.
    if (body.status === undefined && !body.delayMs) service.faults.delete(body.path);
    else {
      service.faults.set(body.path, {status: body.status, delayMs: body.delayMs,
                                     times: body.times});
    }
    return [200, {faults: Object.fromEntries(service.faults)}];
  },
  "/control/realtime": (service, body) => {
    const wrong = mismatch(body, {enabled: "boolean?", websocketUrl: "string?"});
    if (wrong) return [400, {error: wrong}];
    service.realtimeOverride = {};
    if (body.enabled !== undefined) service.realtimeOverride.enabled = body.enabled;
    if (body.websocketUrl !== undefined) service.realtimeOverride.websocketUrl = body.websocketUrl;
    return [200, service.realtimeSettings()];
  },
  "/control/reset": (service, body) => {
    const wrong = mismatch(body, {conversations: "count?", notifications: "count?"});
    if (wrong) return [400, {error: wrong}];
    if ((body.conversations ?? 0) > 10_000 || (body.notifications ?? 0) > 100_000) {
      return [400, {error: "at most 10000 conversations and 100000 notifications"}];
    }
    service.reset(body.conversations === undefined && body.notifications === undefined ?
      undefined : {conversations: body.conversations ?? 0,
                   notifications: body.notifications ?? 0});
    return [200, {conversations: service.workspace.conversations.size,
                  notifications: service.workspace.notifications.length}];
  },
};

const gets = {
  "/control/seen": (service) => [200, service.signIn.seen()],
  "/control/realtime": (service) => [200, service.realtime.state()],
};

export async function serveControl(service, request, response, url) {
  const get = gets[url.pathname];
  const post = posts[url.pathname];
  if (request.method === "GET" && get) return replyJson(response, ...get(service));
  if (request.method === "POST" && post) {
    const body = await jsonBody(request);
    if (body.error) return replyJson(response, body.status, {error: body.error});
    return replyJson(response, ...post(service, body.value));
  }
  if (get || post) {
    const allow = [get && "GET", post && "POST"].filter(Boolean).join(", ");
    return replyJson(response, 405, {error: `${url.pathname} takes ${allow}`}, {Allow: allow});
  }
  return replyJson(response, 404, {error: "no such control route"});
}
