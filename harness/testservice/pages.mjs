// The service's pages: the application page, the chat page, their scripts and the chat's
// ringtone. The pages draw themselves from the web interface after the load, as the service's
// application does: `#app` gets its children only once the signed-in user is known. What speaks
// for them to the desktop client is the client's own bridge script.
import {readFileSync} from "node:fs";
import {reply, replyText} from "./http_replies.mjs";

const here = new URL("./", import.meta.url);
const scripts = {
  "/app.js": new URL("pages/app.js", here),
  "/chat.js": new URL("pages/chat.js", here),
};

// Where the service's chat package keeps its static files; the ringtone lies under it.
export const ringtonePath = "/_Resources/Static/Packages/Koravel.Chat.Api/Audios/koravel-ring.mp3";

// `signIn`: "auto" when a signed-out page is to go to the sign-in page by itself.
function page(title, body, script, signIn = "") {
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>${title}</title></head>
<body data-sign-in="${signIn}">${body}
<p id="status"></p>
<script src="${script}"></script></body></html>
`;
}

// The application; the built-in chat dock is one of its elements.
const appPage = (signIn) => page("Koravel", `<div id="app"></div>
<aside class="chat-dock" aria-label="Chat">Chat</aside>`, "/app.js", signIn);

// The chat: its conversation list and the window of the open conversation, drawn by chat.js.
const chatPage = page("Chat", `<div id="app"><div class="chat-dock chat-app-mode"></div></div>`,
                      "/chat.js");

// One second of silence as MPEG-1 Layer III: frames of 128 kbit/s at 44.1 kHz, mono, whose side
// information is all zero, so that they decode to nothing.
function silentMp3() {
  const frame = Buffer.alloc(417);
  frame.set([0xff, 0xfb, 0x90, 0xc4]);
  return Buffer.concat(Array(40).fill(frame));
}
const ringtone = silentMp3();

// Answers a page request; false when the path is none of the service's pages.
export function servePage(service, response, url) {
  const path = url.pathname;
  const script = scripts[path];
  if (script) {
    reply(response, 200, readFileSync(script), "text/javascript; charset=utf-8");
    return true;
  }
  if (path === ringtonePath) {
    reply(response, 200, ringtone, "audio/mpeg");
    return true;
  }
  const company = "/" + service.workspace.company.slug;
  if (path === company + "/chat" || path === company + "/chat/") {
    reply(response, 200, chatPage, "text/html; charset=utf-8");
    return true;
  }
  if (path === "/" || path === company || path.startsWith(company + "/")) {
    reply(response, 200, appPage(service.signIn.options.auto ? "auto" : ""),
          "text/html; charset=utf-8");
    return true;
  }
  return false;
}

export function notFound(response) {
  replyText(response, 404, "not found");
}
