// The stand-in service's chat page: the conversation list and the window of the open
// conversation (a new element for each one opened, as the service's chat draws it), which the
// page marks as read when it opens it. A ringtone element rings for a call on request.
(function () {
  "use strict";

  // Each bootstrap list: the conversation type of its entries and their route segment.
  const lists = {users: ["direct", "direct"], projectChannels: ["project", "projects"],
                 boardChannels: ["board", "boards"], groupChannels: ["group", "groups"],
                 roomChannels: ["group", "groups"]};
  const ringtone = "/_Resources/Static/Packages/Koravel.Chat.Api/Audios/koravel-ring.mp3";

  function element(name, attributes, ...children) {
    const made = document.createElement(name);
    for (const [key, value] of Object.entries(attributes)) made.setAttribute(key, value);
    made.append(...children);
    return made;
  }

  async function json(path) {
    const answer = await fetch(path, {credentials: "same-origin", cache: "no-store"});
    if (!answer.ok) throw new Error(path + ": HTTP " + answer.status);
    return answer.json();
  }

  function conversations(bootstrap) {
    const found = [];
    for (const [list, [type, segment]] of Object.entries(lists)) {
      for (const entry of bootstrap[list] ?? []) {
        const direct = segment === "direct" && entry.conversationId !== undefined;
        const base = direct ? "/api/chat/direct-conversations/" + entry.conversationId :
          "/api/chat/" + segment + "/" + entry.id;
        found.push({key: type + ":" + entry.id, title: entry.title ?? entry.displayName, base});
      }
    }
    return found;
  }

  async function open(dock, conversation) {
    dock.querySelector(".chat-conversation-window")?.remove();
    const window_ = element("section", {"class": "chat-conversation-window chat-app-active",
                                        "data-conversation": conversation.key},
                            element("h2", {}, conversation.title));
    dock.append(window_);
    const page = await json(conversation.base + "/messages?limit=100");
    const list = element("ol", {});
    for (const message of [...page.messages].reverse()) {
      list.append(element("li", {"data-id": message.id}, message.sender.displayName + ": " +
                          message.body));
    }
    window_.append(list);
    await fetch(conversation.base + "/read", {method: "POST", credentials: "same-origin"});
  }

  async function start() {
    const dock = document.querySelector(".chat-dock");
    const me = await fetch("/api/auth/me", {credentials: "same-origin", cache: "no-store"});
    if (!me.ok) {
      dock.append(element("a", {href: "/login", id: "sign-in"}, "Sign in"));
      return;
    }
    const {user} = await me.json();
    document.getElementById("app").__vue_app__ =
        {config: {globalProperties: {$pinia: {state: {value: {auth: {user}}}}}}};
    const found = conversations(await json("/api/chat/bootstrap"));
    const nav = element("nav", {"class": "chat-conversations"});
    for (const conversation of found) {
      const button = element("button", {"data-conversation": conversation.key},
                             conversation.title);
      button.addEventListener("click", () => open(dock, conversation));
      nav.append(button);
    }
    const audio = element("audio", {id: "ringtone", src: ringtone, loop: ""});
    const ring = element("button", {id: "ring"}, "Ring");
    ring.addEventListener("click", () => audio.play());
    const stop = element("button", {id: "stop-ring"}, "Stop");
    stop.addEventListener("click", () => audio.pause());
    dock.append(nav, audio, ring, stop);
    if (found.length > 0) await open(dock, found[0]);
  }

  start().catch((err) => {
    const status = document.getElementById("status");
    if (status) status.textContent = String(err);
  });
})();
