// Bridge packets: the JSON text of `version` 1, the run's nonce, the type and the packet's fields.

export function packetText(nonce, type, fields) {
  return JSON.stringify({version: 1, nonce, type, ...fields});
}

// The bridge's road: the framework's invoke first, then the webview's and the other engine's.
export function bridgePoster(win, nonce) {
  return (type, fields = {}) => {
    const text = packetText(nonce, type, fields);
    if (typeof win._fenro?.invoke === 'function') win._fenro.invoke(text);
    else if (typeof win.chrome?.webview?.postMessage === 'function') win.chrome.webview.postMessage(text);
    else if (typeof win.webkit?.messageHandlers?.external?.postMessage === 'function') {
      win.webkit.messageHandlers.external.postMessage(text);
    }
  };
}

// The document-start road, through the top-level window (a frame has no channel of its own).
export function topPoster(top, nonce) {
  return (type) => {
    const text = packetText(nonce, type, {});
    if (typeof top.chrome?.webview?.postMessage === 'function') top.chrome.webview.postMessage(text);
    else if (typeof top.webkit?.messageHandlers?.external?.postMessage === 'function') {
      top.webkit.messageHandlers.external.postMessage(text);
    } else if (typeof top._fenro?.invoke === 'function') top._fenro.invoke(text);
  };
}
