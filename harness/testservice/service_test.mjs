// The stand-in as a program: its command line, its address file, its demo and its end.
import assert from "node:assert/strict";
import {spawn} from "node:child_process";
import {mkdtempSync, readFileSync, rmSync} from "node:fs";
import {tmpdir} from "node:os";
import {join} from "node:path";
import {after, test} from "node:test";
import {startDemo} from "./demo.mjs";
import {eventually, request, startService} from "./testing.mjs";

const program = new URL("./service.mjs", import.meta.url).pathname;
const folder = mkdtempSync(join(tmpdir(), "koravel-service-test-"));
after(() => rmSync(folder, {recursive: true, force: true}));

// Runs the program; gives the process and a promise of its exit status and standard error.
function run(args) {
  const child = spawn(process.execPath, [program, ...args], {stdio: ["ignore", "ignore", "pipe"]});
  let err = "";
  child.stderr.on("data", (data) => (err += data));
  const ended = new Promise((resolve) => child.on("exit", (status) => resolve({status, err})));
  return {child, ended};
}

test("the program writes its address, serves the demo, and ends on SIGTERM", async () => {
  const file = join(folder, "address");
  const {child, ended} = run(["--address-file", file, "--demo", "--notifications", "0"]);
  try {
    assert.ok(await eventually(() => {
      try {
        return readFileSync(file, "utf8").endsWith("\n");
      } catch {
        return false;
      }
    }, 10_000), "no address within 10 s");
    const origin = readFileSync(file, "utf8").trim();
    assert.match(origin, /^http:\/\/127\.0\.0\.1:\d+$/);
    // A signed-out page signs in by itself, and the first demo item is there at once.
    assert.ok((await request(origin, "GET", "/")).body.includes('data-sign-in="auto"'));
    const cookie = (await request(origin, "GET", "/login")).headers.getSetCookie()[0].split(";")[0];
    const {body} = await request(origin, "GET", "/api/notifications/unread-count", {cookie});
    assert.equal(body.unreadCount, 1);
  } finally {
    child.kill("SIGTERM");
  }
  assert.equal((await ended).status, 0);
});

test("a command line it cannot take ends it with status 2 and the reason", async () => {
  for (const [args, reason] of [
    [[], "--address-file FILE is required"],
    [["--address-file", join(folder, "a"), "--conversations", "many"], "--conversations takes"],
    [["--address-file", join(folder, "a"), "--what"], "Unknown option"],
  ]) {
    const {status, err} = await run(args).ended;
    assert.equal(status, 2, args.join(" "));
    assert.ok(err.includes(reason), err);
  }
});

test("the demo alternates notifications and chat messages, published as the service does",
     async () => {
  const service = await startService({size: {conversations: 5, notifications: 0}});
  const published = [];
  const publish = service.realtime.publish.bind(service.realtime);
  service.realtime.publish = (channel, data) => {
    published.push({channel, data});
    return publish(channel, data);
  };
  const demo = startDemo(service, 20);
  try {
    assert.ok(await eventually(() => published.length >= 4));
  } finally {
    demo.stop();
    await service.close();
  }
  const [first, second] = published;
  assert.equal(first.channel, "private:notification.user.dTE");
  assert.equal(first.data.notification.id, service.workspace.notifications.at(-1).id);
  assert.equal(second.data.type, "chat.message");
  const conversation = [...service.workspace.conversations.values()]
      .find((c) => c.channel === second.channel);
  assert.equal(conversation.messages.at(-1).id, second.data.message.id);
  assert.notEqual(second.data.message.senderId, service.workspace.user.id);
  // What the bridge script then reads: the conversation unread, the notification counted.
  assert.ok(service.workspace.unreadConversations().includes(
      service.workspace.key(conversation.type, conversation.id)));
  assert.equal(service.workspace.unreadCount(), published.filter((p) => p.data.notification).length);
});
