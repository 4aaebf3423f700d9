// The demo of the run command: a page that is signed out signs in, and every few seconds the
// workspace gets a new notification or a chat message from a colleague, published on the
// real-time channels as the service does. The client's bridge script reads the unread state and
// turns each new item into a notice.
import {notificationChannel} from "./workspace.mjs";

const lines = ["Can you look at the draft?", "The build is green again.", "Lunch at noon?",
               "I moved the review to Thursday.", "Thanks, that fixed it."];

// Starts the demo on a service; `everyMs` apart a new item comes. Gives {stop}.
export function startDemo(service, everyMs = 6000) {
  service.signIn.update({auto: true});
  let step = 0;
  const tick = () => {
    const workspace = service.workspace;
    const n = step++;
    if (n % 2 === 0) {
      const notification = workspace.addNotification({
        title: `Task ${n + 1} is due`,
        body: `<p>The task <b>${n + 1}</b> is due today.</p>`,
        linkUrl: `/${workspace.company.slug}/tasks/${n + 1}`,
      });
      service.realtime.publish(notificationChannel(workspace.user.id), {notification});
      return;
    }
    const keys = [...workspace.conversations.keys()];
    if (keys.length === 0) return;
    const conversation = workspace.conversation(keys[n % keys.length]);
    const person = workspace.people[n % workspace.people.length];
    const message = workspace.addMessage(conversation,
                                         {senderId: person.id, body: lines[n % lines.length]});
    service.realtime.publish(conversation.channel, {type: "chat.message", message});
  };
  tick();
  const timer = setInterval(tick, everyMs);
  return {stop: () => clearInterval(timer)};
}
