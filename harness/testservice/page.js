// The test service's page script: once the client has set its bridge configuration, reports the
// service's state as bridge packets with the client's nonce, and again on each tick the client
// sends; told to sign in while signed out, it goes to the login route instead. It acts only in the
// top-level document of the configured origin, as a real page does.
(function () {
  "use strict";

  function channel() {
    if (window._fenro && typeof window._fenro.invoke === "function") {
      return (text) => window._fenro.invoke(text);
    }
    if (window.chrome && window.chrome.webview && window.chrome.webview.postMessage) {
      return (text) => window.chrome.webview.postMessage(text);
    }
    const external = window.webkit && window.webkit.messageHandlers &&
        window.webkit.messageHandlers.external;
    if (external) return (text) => external.postMessage(text);
    return null;
  }

  function setStatus(text) {
    const status = document.getElementById("status");
    if (status) status.textContent = text;
  }

  function start(config) {
    const post = channel();
    if (!post) {
      setStatus("no channel to the desktop client");
      return;
    }
    const send = (packet) => post(JSON.stringify({version: 1, nonce: config.nonce, ...packet}));

    async function report() {
      const answer = await fetch("/api/state", {credentials: "same-origin", cache: "no-store"});
      if (!answer.ok) throw new Error("state: HTTP " + answer.status);
      const state = await answer.json();
      if (!state.session && state.signIn) {
        location.assign("/login");
        return;
      }
      send({type: "ready"});
      send({
        type: "session",
        session: state.session,
        companyName: state.companyName,
        companyPath: state.companyPath,
        chatPath: state.chatPath,
      });
      send({
        type: "snapshot",
        session: state.session,
        chats: state.chats,
        notificationCount: state.notificationCount,
      });
      if (state.notice) send({type: "notice", session: state.session, notice: state.notice});
      setStatus(state.session ? "signed in" : "signed out");
    }

    function reportOrSay() {
      return report().catch((err) => {
        send({type: "status", status: "Test service unreachable: " + String(err)});
        setStatus(String(err));
      });
    }

    window.__koravelTick = (nonce) => {
      if (nonce === config.nonce) return reportOrSay();
      return undefined;
    };
    return reportOrSay();
  }

  // The client injects the configuration after the page has loaded; until then, look again.
  function whenConfigured(attempt) {
    if (window.top !== window) return;
    if (!window.__koravelConfig) {
      if (attempt < 600) setTimeout(() => whenConfigured(attempt + 1), 100);
      return;
    }
    if (window.__koravelConfig.origin !== location.origin) return;
    window.__koravelTestServiceStarted = start(window.__koravelConfig);
  }
  whenConfigured(0);
})();
