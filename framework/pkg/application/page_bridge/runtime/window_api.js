// The page API of a window: one function per window method, for the calling window or for the
// window of a given name.

import {newRuntimeCaller, objectNames} from './call_client.js';

// Method names in the order of their numbers.
const plainMethods = [
  'Position', 'Center', 'Close', 'DisableSizeConstraints', 'EnableSizeConstraints', 'Focus',
  'ForceReload', 'Fullscreen', 'GetScreen', 'GetZoom', 'Height', 'Hide', 'IsFocused',
  'IsFullscreen', 'IsMaximised', 'IsMinimised', 'Maximise', 'Minimise', 'Name', 'OpenDevTools',
  'RelativePosition', 'Reload', 'Resizable', 'Restore', 'SetPosition', 'SetAlwaysOnTop',
  'SetBackgroundColour', 'SetFrameless', 'SetFullscreenButtonEnabled', 'SetMaxSize', 'SetMinSize',
  'SetRelativePosition', 'SetResizable', 'SetSize', 'SetTitle', 'SetZoom', 'Show', 'Size',
  'ToggleFullscreen', 'ToggleMaximise', 'ToggleFrameless', 'UnFullscreen', 'UnMaximise',
  'UnMinimise', 'Width', 'Zoom', 'ZoomIn', 'ZoomOut', 'ZoomReset', 'SnapAssist', 'FilesDropped',
  'Print', 'SetScreen',
];

// How the methods with arguments name them.
const argumentsOf = {
  SetPosition: (x, y) => ({x, y}),
  SetAlwaysOnTop: (alwaysOnTop) => ({alwaysOnTop}),
  SetBackgroundColour: (r, g, b, a) => ({r, g, b, a}),
  SetFrameless: (frameless) => ({frameless}),
  SetFullscreenButtonEnabled: (enabled) => ({enabled}),
  SetMaxSize: (width, height) => ({width, height}),
  SetMinSize: (width, height) => ({width, height}),
  SetRelativePosition: (x, y) => ({x, y}),
  SetResizable: (resizable) => ({resizable}),
  SetSize: (width, height) => ({width, height}),
  SetTitle: (title) => ({title}),
  SetZoom: (zoom) => ({zoom}),
  SetScreen: (screenID) => ({screenID}),
  FilesDropped: (record) => record,
};

// Filled in by the file-drop behaviour, which needs the window API itself.
let platformFileDrop = () => undefined;

export function setPlatformFileDrop(handler) {
  platformFileDrop = handler;
}

function windowAPI(name) {
  const call = newRuntimeCaller(objectNames.Window, name);
  const api = {};
  plainMethods.forEach((method, number) => {
    const shape = argumentsOf[method];
    api[method] = shape ? (...args) => call(number, shape(...args)) : () => call(number);
  });
  api.Get = (other) => windowAPI(other);
  api.HandlePlatformFileDrop = (filenames, x, y) => platformFileDrop(api, filenames, x, y);
  return Object.freeze(api);
}

export const Window = windowAPI('');
