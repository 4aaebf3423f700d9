// The road of text messages to the native side, chosen once at start-up.

let road = () => {};

function chooseRoad() {
  const webview = window.chrome && window.chrome.webview;
  if (webview && typeof webview.postMessage === 'function') {
    return (message) => webview.postMessage(message);
  }
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers.external && typeof handlers.external.postMessage === 'function') {
    return (message) => handlers.external.postMessage(message);
  }
  // Looked up at each message: a host may add it after the runtime started.
  return (message) => {
    const host = window.fenro;
    if (!host || typeof host.invoke !== 'function') return;
    host.invoke(typeof message === 'string' ? message : JSON.stringify(message));
  };
}

export function selectInvokeRoad() {
  road = chooseRoad();
}

export function invoke(message) {
  road(message);
}
