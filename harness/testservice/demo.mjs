// The demo of the run command: a page that is signed out signs in, and every few seconds the
// workspace gets a new notification or a chat message from a colleague, published on the
// real-time channels as the service does. The stand-in page script reports the unread state and
// the newest notice as it changes.
import {notificationChannel} from "./workspace.mjs";

const everyMs = 6000;

const lines = ["Can you look at the draft?", "The build is green again.", "Lunch at noon?",
               "I moved the review to Thursday.", "Thanks, that fixed it."];

export function startDemo(service) {
  service.pageState.update({signIn: true});
  let step = 0;
  const tick = () => {
    const workspace = service.workspace;
    const n = step++;
    let notice;
    if (n % 2 === 0) {
      const notification = workspace.addNotification({
        title: `Task ${n + 1} is due`,
        body: `<p>The task <b>${n + 1}</b> is due today.</p>`,
        linkUrl: `/${workspace.company.slug}/tasks/${n + 1}`,
      });
      service.realtime.publish(notificationChannel(workspace.user.id), {notification});
      notice = {id: notification.id, kind: "notification", title: notification.title,
                body: `The task ${n + 1} is due today.`, path: notification.linkUrl,
                conversation: ""};
    } else {
      const keys = [...workspace.conversations.keys()];
      if (keys.length === 0) return;
      const key = keys[n % keys.length];
      const conversation = workspace.conversation(key);
      const person = workspace.people[n % workspace.people.length];
      const message = workspace.addMessage(conversation,
                                           {senderId: person.id, body: lines[n % lines.length]});
      service.realtime.publish(conversation.channel, {type: "chat.message", message});
      notice = {id: message.id, kind: "chat", title: conversation.title ?? conversation.displayName,
                body: "New chat message", path: `/${workspace.company.slug}/chat`,
                conversation: key};
    }
    service.pageState.update({chats: workspace.unreadConversations(),
                              notificationCount: workspace.unreadCount(), notice});
  };
  tick();
  const timer = setInterval(tick, everyMs);
  return {stop: () => clearInterval(timer)};
}
