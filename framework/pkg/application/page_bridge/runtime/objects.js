// The page API of the runtime-call objects other than the window and bound methods.

import {newRuntimeCaller, objectNames} from './call_client.js';
import {invoke} from './invoke.js';

const application = newRuntimeCaller(objectNames.Application);
export const Application = Object.freeze({
  Hide: () => application(0),
  Show: () => application(1),
  Quit: () => application(2),
});

const browser = newRuntimeCaller(objectNames.Browser);
export const Browser = Object.freeze({
  OpenURL: (url) => browser(0, {url: String(url)}),
});

const clipboard = newRuntimeCaller(objectNames.Clipboard);
export const Clipboard = Object.freeze({
  SetText: (text) => clipboard(0, {text}),
  Text: () => clipboard(1),
});

const dialog = newRuntimeCaller(objectNames.Dialog);
export const Dialogs = Object.freeze({
  Info: (options = {}) => dialog(0, options),
  Warning: (options = {}) => dialog(1, options),
  Error: (options = {}) => dialog(2, options),
  Question: (options = {}) => dialog(3, options),
  OpenFile: (options = {}) => dialog(4, options),
  SaveFile: (options = {}) => dialog(5, options),
});

const contextMenu = newRuntimeCaller(objectNames.ContextMenu);
export const ContextMenu = Object.freeze({
  Open: (data) => contextMenu(0, data),
});

const screens = newRuntimeCaller(objectNames.Screens);
export const Screens = Object.freeze({
  GetAll: () => screens(0),
  GetPrimary: () => screens(1),
  GetCurrent: () => screens(2),
  GetByID: (id) => screens(3, {id}),
  GetByIndex: (index) => screens(4, {index}),
});

function environment() {
  return (window._fenro && window._fenro.environment) || {};
}
const osIs = (name) => () => environment().OS === name;
const archIs = (name) => () => environment().Arch === name;

const system = newRuntimeCaller(objectNames.System);
export const System = Object.freeze({
  IsDarkMode: () => system(0),
  Environment: () => system(1),
  Capabilities: () => system(2),
  IsWindows: osIs('windows'),
  IsMac: osIs('darwin'),
  IsLinux: osIs('linux'),
  IsIOS: osIs('ios'),
  IsAndroid: osIs('android'),
  IsMobile: () => osIs('ios')() || osIs('android')(),
  IsDesktop: () => !(osIs('ios')() || osIs('android')()),
  IsAMD64: archIs('amd64'),
  IsARM: archIs('arm'),
  IsARM64: archIs('arm64'),
  IsDebug: () => environment().Debug === true,
  invoke,
});

export const Flags = Object.freeze({
  GetFlag(key) {
    try {
      return window._fenro.flags[key];
    } catch (e) {
      throw new Error(`Unable to retrieve flag '${key}': ${e}`, {cause: e});
    }
  },
});

const ios = newRuntimeCaller(objectNames.IOS);
export const IOS = Object.freeze({
  Haptics: Object.freeze({Impact: (style = 'medium') => ios(0, {style})}),
  Device: Object.freeze({Info: () => ios(1)}),
});

const android = newRuntimeCaller(objectNames.Android);
export const Android = Object.freeze({
  Haptics: Object.freeze({Vibrate: (duration = 100) => android(0, {duration})}),
  Device: Object.freeze({Info: () => android(1)}),
  Toast: Object.freeze({Show: (message) => android(2, {message})}),
});

// "CheckStarted" becomes "check-started".
const dashed = (name) => name.replace(/([a-z0-9])([A-Z])/g, '$1-$2').toLowerCase();
const updaterEvents = (names, group = '') =>
  Object.freeze(
    Object.fromEntries(names.map((name) => [name, `fenro:updater:${group}${dashed(name)}`])),
  );
export const Updater = Object.freeze({
  Events: Object.freeze({
    ...updaterEvents([
      'CheckStarted',
      'UpdateAvailable',
      'NoUpdate',
      'DownloadStarted',
      'DownloadProgress',
      'DownloadComplete',
      'Verifying',
      'Installing',
      'UpdateReady',
      'Error',
      'Meta',
    ]),
    User: updaterEvents(['Install', 'Restart', 'Skip', 'Remind', 'Cancel'], 'user:'),
    Window: updaterEvents(['Ready'], 'window:'),
  }),
});

export function loadOptionalScript(url) {
  return fetch(url, {method: 'HEAD'})
    .then((response) => {
      const type = (response.headers.get('Content-Type') || '').toLowerCase();
      if (!response.ok || !type.includes('javascript')) return;
      const script = document.createElement('script');
      script.src = url;
      document.head.appendChild(script);
    })
    .catch(() => undefined);
}
