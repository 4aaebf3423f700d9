#!/usr/bin/env node
// Runs the stand-in of the Koravel service on a free loopback port.
//
//   service.mjs --address-file FILE [--demo] [--conversations N] [--notifications N]
//
// FILE then holds http://127.0.0.1:PORT. --demo signs a page that is signed out in and keeps the
// workspace busy: a new notification or chat message every few seconds, for the run command.
import {renameSync, writeFileSync} from "node:fs";
import {parseArgs} from "node:util";
import {startDemo} from "./demo.mjs";
import {Service} from "./server.mjs";

function options() {
  const {values} = parseArgs({
    options: {
      "address-file": {type: "string"},
      "demo": {type: "boolean", default: false},
      "conversations": {type: "string", default: "5"},
      "notifications": {type: "string", default: "3"},
    },
  });
  if (!values["address-file"]) return {error: "--address-file FILE is required"};
  const size = {};
  for (const name of ["conversations", "notifications"]) {
    if (!/^\d+$/.test(values[name])) return {error: `--${name} takes a whole number`};
    size[name] = Number(values[name]);
  }
  return {addressFile: values["address-file"], demo: values.demo, size};
}

const chosen = options();
if (chosen.error) {
  process.stderr.write(`service.mjs: ${chosen.error}\n`);
  process.exit(2);
}
const service = new Service({size: chosen.size});
const origin = await service.listen();
const demo = chosen.demo ? startDemo(service) : null;
// Written whole under another name first: a reader never sees half an address.
writeFileSync(chosen.addressFile + ".partial", origin + "\n");
renameSync(chosen.addressFile + ".partial", chosen.addressFile);
process.stderr.write(`test service: listening at ${origin}${chosen.demo ? " (demo)" : ""}\n`);

for (const signal of ["SIGTERM", "SIGINT"]) {
  process.on(signal, async () => {
    demo?.stop();
    await service.close();
    process.exit(0);
  });
}
