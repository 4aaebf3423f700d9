// The service's real-time endpoint: the Centrifugo client protocol with JSON encoding over a
// WebSocket, as far as a subscriber needs it. A connection connects (the login is the session
// cookie of the upgrade, no token), subscribes to the channels its user may read, receives their
// publications and the server's pings, and unsubscribes. Each frame from the client holds one or
// more commands, one JSON object per line; each reply goes out in a frame of its own.
import {randomUUID} from "node:crypto";
import {WebSocketServer} from "/usr/share/nodejs/ws/wrapper.mjs";

// Error codes of the protocol, as the client reads them.
const errors = {
  unauthorized: {code: 101, message: "unauthorized"},
  permissionDenied: {code: 103, message: "permission denied"},
  methodNotFound: {code: 104, message: "method not found"},
  alreadySubscribed: {code: 105, message: "already subscribed"},
};
// Close codes: a client reconnects after codes below 3500 and not after 3500 to 3999.
export const closeCodes = {dropped: 3000, badRequest: 3501, signedOut: 3502};

export class Realtime {
  // `sessions`: the live logins; `channels()`: the channels the signed-in user may subscribe to.
  constructor({sessions, channels, pingSeconds = 25}) {
    this.sessions = sessions;
    this.channels = channels;
    this.pingSeconds = pingSeconds;
    this.server = new WebSocketServer({noServer: true, maxPayload: 1 << 20});
    this.connections = new Set();
  }

  // Takes over an upgrade request the HTTP server has let through.
  upgrade(request, socket, head, session) {
    this.server.handleUpgrade(request, socket, head, (ws) => this.accept(ws, session));
  }

  accept(ws, session) {
    const connection = {ws, session, connected: false, subscriptions: new Set(), ping: null,
                        pongs: 0};
    this.connections.add(connection);
    ws.on("message", (data, isBinary) => this.received(connection, data, isBinary));
    ws.on("close", () => {
      clearInterval(connection.ping);
      this.connections.delete(connection);
    });
    ws.on("error", () => ws.terminate());
  }

  received(connection, data, isBinary) {
    if (isBinary) return this.refuse(connection);
    for (const line of data.toString("utf8").split("\n")) {
      if (line.trim() === "") continue;
      let command;
      try {
        command = JSON.parse(line);
      } catch {
        return this.refuse(connection);
      }
      if (command === null || typeof command !== "object") return this.refuse(connection);
      if (!this.command(connection, command)) return this.refuse(connection);
    }
    return undefined;
  }

  // One command; false when it breaks the protocol and ends the connection.
  command(connection, command) {
    const {id} = command;
    // A command without an id: an empty one answers a ping; a message to the server is not taken.
    if (id === undefined) {
      if (Object.keys(command).length === 0) connection.pongs++;
      return connection.connected;
    }
    if (!Number.isInteger(id) || id <= 0) return false;
    const send = (result) => this.send(connection, {id, ...result});
    if (command.connect) {
      if (connection.connected) return false;
      if (!this.sessions.live.has(connection.session)) {
        send({error: errors.unauthorized});
        return true;
      }
      connection.connected = true;
      send({connect: {client: randomUUID(), version: "koravel-stand-in", ping: this.pingSeconds,
                      pong: true}});
      connection.ping = setInterval(() => this.send(connection, {}), this.pingSeconds * 1000);
      return true;
    }
    if (!connection.connected) return false;
    if (command.subscribe) {
      const {channel} = command.subscribe;
      if (typeof channel !== "string" || channel === "") return false;
      if (!this.channels().has(channel)) send({error: errors.permissionDenied});
      else if (connection.subscriptions.has(channel)) send({error: errors.alreadySubscribed});
      else {
        connection.subscriptions.add(channel);
        send({subscribe: {}});
      }
      return true;
    }
    if (command.unsubscribe) {
      connection.subscriptions.delete(command.unsubscribe.channel);
      send({unsubscribe: {}});
      return true;
    }
    send({error: errors.methodNotFound});
    return true;
  }

  send(connection, reply) {
    if (connection.ws.readyState === connection.ws.OPEN) connection.ws.send(JSON.stringify(reply));
  }

  refuse(connection) {
    connection.ws.close(closeCodes.badRequest, "bad request");
  }

  // Pushes a publication to every connection subscribed to the channel; gives how many got it.
  publish(channel, data) {
    let delivered = 0;
    for (const connection of this.connections) {
      if (!connection.subscriptions.has(channel)) continue;
      this.send(connection, {push: {channel, pub: {data}}});
      delivered++;
    }
    return delivered;
  }

  // Closes every connection with the code and reason; gives how many there were.
  drop(code = closeCodes.dropped, reason = "dropped") {
    const dropped = this.connections.size;
    for (const connection of this.connections) connection.ws.close(code, reason);
    return dropped;
  }

  // A signed-out session reads no more publications.
  dropSession(session) {
    for (const connection of this.connections) {
      if (connection.session === session) connection.ws.close(closeCodes.signedOut, "signed out");
    }
  }

  // How many connections there are and how many of them subscribe to each channel.
  state() {
    const subscriptions = {};
    for (const connection of this.connections) {
      for (const channel of connection.subscriptions) {
        subscriptions[channel] = (subscriptions[channel] ?? 0) + 1;
      }
    }
    return {connections: this.connections.size, subscriptions};
  }

  close() {
    for (const connection of this.connections) connection.ws.terminate();
    this.server.close();
  }
}
