// Custom events both ways: listeners of events the native side sends to the page, and Emit,
// which raises an event on the native side.

import {objectNames, runtimeCall} from './call_client.js';
import {Events as converters} from './create.js';

export {Types} from './event_types.js';

export class FenroEvent {
  constructor(name, data = null) {
    this.name = name;
    this.data = data === undefined ? null : data;
  }
}

// Listener records by event name, in registration order; `left` is -1 for unlimited.
const listeners = new Map();

function remove(name, record) {
  const list = listeners.get(name);
  if (!list) return;
  const at = list.indexOf(record);
  if (at >= 0) list.splice(at, 1);
  if (list.length === 0) listeners.delete(name);
}

export function OnMultiple(name, callback, count) {
  const record = {callback, left: count};
  const list = listeners.get(name);
  if (list) list.push(record);
  else listeners.set(name, [record]);
  return () => remove(name, record);
}

export function On(name, callback) {
  return OnMultiple(name, callback, -1);
}

export function Once(name, callback) {
  return OnMultiple(name, callback, 1);
}

export function Off(...names) {
  for (const name of names) listeners.delete(name);
}

export function OffAll() {
  listeners.clear();
}

export function Emit(name, data) {
  return runtimeCall(objectNames.Events, 0, '', {name, data: data === undefined ? null : data});
}

// Called by the native side with {name, data, sender}.
export function dispatchFenroEvent(event) {
  const list = listeners.get(event.name);
  if (!list) return;
  const convert = converters[event.name];
  const fenroEvent = new FenroEvent(event.name, convert ? convert(event.data) : event.data);
  if ('sender' in event) fenroEvent.sender = event.sender;
  // A copy, so that listeners that remove themselves or others do not make one be skipped.
  for (const record of list.slice()) {
    if (record.left > 0 && --record.left === 0) remove(event.name, record);
    try {
      record.callback(fenroEvent);
    } catch {
      // One failing listener keeps the event from none of the others.
    }
  }
}
