// Only one window rings for a call: the service's ringtone plays while its document holds a Web Lock
// shared by every document of the profile; a ringtone started elsewhere waits for the lock.
import {resolveAddress} from './addresses.js';

const kLock = 'koravel-desktop:call-ringtone';
// The service's chat package keeps its static resources under this directory.
const kRingtonePath = /^\/_Resources\/Static\/Packages\/[^/]*\.Api\/(.*\/)?Audios\/koravel-ring\.(mp3|ogg)$/;
const kEndEvents = ['pause', 'ended', 'error', 'emptied'];

function isRingtone(element, win) {
  const source = element.currentSrc || element.src;
  if (!source) return false;
  const url = resolveAddress(source, win.document.baseURI);
  return url !== null && kRingtonePath.test(url.pathname);
}

export function guardRingtone(win) {
  const prototype = win.HTMLMediaElement?.prototype;
  if (!prototype) return;
  const play = prototype.play;
  const pause = prototype.pause;
  const guards = new Map();

  const guard = (element) => {
    let resolveStarted;
    let rejectStarted;
    const started = new win.Promise((resolve, reject) => {
      resolveStarted = resolve;
      rejectStarted = reject;
    });
    const abort = new win.AbortController();
    let releaseLock = () => {};
    let cancelled = false;
    const cancel = () => {
      if (cancelled) return;
      cancelled = true;
      pause.call(element);
      abort.abort();
      releaseLock();
      resolveStarted();
      guards.delete(element);
      for (const type of kEndEvents) element.removeEventListener(type, cancel);
    };
    for (const type of kEndEvents) element.addEventListener(type, cancel);
    guards.set(element, {started, cancel});

    win.navigator.locks.request(kLock, {mode: 'exclusive', signal: abort.signal}, async () => {
      if (cancelled) {
        pause.call(element);
        return;
      }
      const held = new win.Promise((resolve) => {
        releaseLock = resolve;
      });
      try {
        await play.call(element);
        resolveStarted();
        win.dispatchEvent(new win.Event('koravel:desktop-call-ring'));
        await held;
      } catch (error) {
        rejectStarted(error);
      } finally {
        cancel();
      }
    }).catch((error) => {
      if (!cancelled) rejectStarted(error);
      cancel();
    });
    return started;
  };

  prototype.play = function () {
    if (!isRingtone(this, win) || this.muted || this.volume === 0) return play.apply(this, arguments);
    const known = guards.get(this);
    if (known) return known.started;
    if (!win.navigator.locks) {
      win.dispatchEvent(new win.Event('koravel:desktop-audio-error'));
      return win.Promise.resolve();
    }
    return guard(this);
  };
  prototype.pause = function () {
    guards.get(this)?.cancel();
    return pause.apply(this, arguments);
  };
  win.addEventListener('pagehide', () => {
    for (const {cancel} of [...guards.values()]) cancel();
  });
}
