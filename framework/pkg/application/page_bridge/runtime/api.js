// Everything the page runtime exports; the start-up in runtime.js sets it as window.fenro.

import * as Call from './calls.js';
import * as Create from './create.js';
import * as Events from './events.js';
import * as FNM from './markup_actions.js';

export {Call, Create, Events, FNM};
export {
  Android,
  Application,
  Browser,
  Clipboard,
  Dialogs,
  Flags,
  IOS,
  Screens,
  System,
  Updater,
  loadOptionalScript,
} from './objects.js';
export {CancelError, CancellablePromise, CancelledRejectionError} from './cancellable.js';
export {clientId, getTransport, objectNames, setTransport} from './call_client.js';
export {FenroSocket, JSONStream, Stream} from './streams.js';
export {Window} from './window_api.js';
