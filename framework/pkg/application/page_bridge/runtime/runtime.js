// The page runtime, served at /fenro/runtime.js: a page of the asset host imports it to call the
// native side. Loading it wires the page to its window in a fixed order and then tells the window
// that the page is ready for its held scripts.

import * as api from './api.js';
import {clientId} from './call_client.js';
import {installContextMenuPolicy} from './context_menu_policy.js';
import {installDragAndResize, setResizable} from './drag_resize.js';
import {dispatchFenroEvent} from './events.js';
import {
  handleDragEnter,
  handleDragLeave,
  handleDragOver,
  installFileDrops,
  platformFileDrop,
} from './file_drops.js';
import {installFrameRegions} from './frame_regions.js';
import {invoke, selectInvokeRoad} from './invoke.js';
import {Enable as enableMarkupActions} from './markup_actions.js';
import {hasMobileHost, useMobileHost} from './mobile_host.js';
import {loadOptionalScript} from './objects.js';
import {streamSession} from './stream_session.js';
import {setPlatformFileDrop, Window} from './window_api.js';

export * from './api.js';

function start() {
  const shared = window._fenro || (window._fenro = {});
  // The mobile host's object is window.fenro until the namespace replaces it.
  if (hasMobileHost()) useMobileHost();
  shared.dispatchFenroEvent = dispatchFenroEvent;
  installFileDrops();
  window.fenro = api;
  enableMarkupActions();
  selectInvokeRoad();
  installContextMenuPolicy();
  shared.setResizable = setResizable;
  installDragAndResize();
  installFrameRegions();
  streamSession();
  setPlatformFileDrop(platformFileDrop);
  shared.invoke = invoke;
  shared.clientId = clientId;
  shared.handlePlatformFileDrop = Window.HandlePlatformFileDrop;
  shared.handleDragEnter = handleDragEnter;
  shared.handleDragLeave = handleDragLeave;
  shared.handleDragOver = handleDragOver;
  invoke('fenro:runtime:ready');
  loadOptionalScript('/fenro/custom.js');
}

if (typeof window === 'object' && typeof document === 'object') start();
