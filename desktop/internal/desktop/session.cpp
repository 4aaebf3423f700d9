/*
 * Keeps the login cookie persistent and takes the client through its exit. A save goes from
 * scheduleSessionSave's timer through a queued command to preserveSession, on to the window's
 * webview, and back through another command to saved or timedOut. The save state lives in
 * desktopApp and belongs to the command loop, so callbacks from other tasks post commands instead
 * of changing it. The exit starts in quit and ends in frameworkQuit, reached from saved, from the
 * deadline, or directly when there is no main window.
 */
#include "desktop/internal/desktop/session.hpp"

#include <atomic>
#include <memory>
#include <span>
#include <utility>

#include "desktop/internal/desktop/bridge.hpp"
#include "framework/internal/base64/base64.hpp"
#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace koravel::desktop {

namespace {

// Null for an empty window pointer as well as for a window of another kind, so callers need one
// check.
fenro::application::WebviewWindow* webviewOf(const windowRef& window) {
  return dynamic_cast<fenro::application::WebviewWindow*>(window.get());
}

const fenro::Error& webviewNotReady() {
  static const fenro::Error err("webview is not ready");
  return err;
}

}  // namespace

void applicationSession::keepSession(const windowRef& window, const std::string& origin,
                                     std::function<void(std::optional<fenro::Error>)> done) {
  auto* webview = webviewOf(window);
  if (webview == nullptr) {
    // Answers on the caller's own stack, before keepSession returns, so that done still runs once.
    done(webviewNotReady());
    return;
  }
  webview->KeepKoravelSession(origin, std::move(done));
}

fenro::Result<> applicationSession::watchSession(const windowRef& window, const std::string& origin,
                                                 std::function<void()> changed) {
  auto* webview = webviewOf(window);
  if (webview == nullptr) return std::unexpected(webviewNotReady());
  return webview->WatchKoravelSession(origin, std::move(changed));
}

fenro::Result<> applicationSession::enableLinkTabs(const windowRef& window,
                                                   const std::string& server) {
  auto* webview = webviewOf(window);
  if (webview == nullptr) return std::unexpected(webviewNotReady());
  return webview->EnableKoravelLinkTabs(server);
}

void applicationSession::quit() {
  app_.Quit();
}

fenro::Result<> sessionKeeper::enableLinkTabs(desktopApp& app, const windowRef& window) {
  return framework_.enableLinkTabs(window, app.cfg.Server);
}

void sessionKeeper::scheduleSessionSave(desktopApp& app) {
  // A running timer already covers this request: calls at 0, 30 and 90 ms give one save at about
  // 100 ms. Once the exit has begun, its own last save takes over.
  if (app.quitting || app.cookieTimer) return;
  // The one sender that waits for room: a save asked for is never lost to a full queue.
  app.cookieTimer = fenro::conc::AfterFunc(timings_.saveDelay, [this, post = app.poster()] {
    post.enqueueWaiting({.inspect = [this](desktopApp& a) {
      // Cleared before the save, so a response that arrives from now on can start a new timer.
      a.cookieTimer.reset();
      preserveSession(a);
    }});
  });
}

void sessionKeeper::preserveSession(desktopApp& app) {
  if (!app.main) return;
  // However many requests come during a save, the flag asks for one more afterwards, which picks
  // up the newest cookie.
  if (app.cookiePending) {
    app.cookieAgain = true;
    return;
  }
  app.cookiePending = true;
  // The number ties the answer and the timeout to this save, so that either can be recognised as
  // stale.
  const std::uint64_t generation = ++app.cookieRequest;
  const commandPoster post = app.poster();
  fenro::conc::Timer timeout =
      fenro::conc::AfterFunc(timings_.saveTimeout, [this, post, generation] {
        post.enqueue({.inspect = [this, generation](desktopApp& a) { timedOut(a, generation); }});
      });
  keepSessionCookie(
      app.main, app.cfg.Server, [this, post, timeout, generation](std::optional<fenro::Error> err) {
        // The answer may come on any task, or at once from inside the call, so it is posted and
        // handled later on the loop.
        post.enqueue({.inspect = [this, timeout, generation, err = std::move(err)](desktopApp& a) {
          saved(a, timeout, generation, err);
        }});
      });
}

void sessionKeeper::keepSessionCookie(const windowRef& window, const std::string& server,
                                      std::function<void(std::optional<fenro::Error>)> completion) {
  framework_.keepSession(window, server, std::move(completion));
}

void sessionKeeper::saved(desktopApp& app, fenro::conc::Timer timeout, std::uint64_t generation,
                          const std::optional<fenro::Error>& err) {
  timeout.Stop();
  // A save that timed out has lost its turn; its late answer must not end a newer save that is
  // still pending.
  if (generation != app.cookieRequest) return;
  app.cookiePending = false;
  if (err) app.logger.Warn("Session persistence failed", {{"error", err->Text()}});
  // Checked before the exit, so that a save still owed runs first and the quit waits for its
  // answer.
  if (app.cookieAgain) {
    app.cookieAgain = false;
    preserveSession(app);
  } else if (app.quitting && app.exitReady) {
    frameworkQuit();
  }
}

void sessionKeeper::timedOut(desktopApp& app, std::uint64_t generation) {
  // Does nothing if the save was answered while this command waited in the queue.
  if (!app.cookiePending || generation != app.cookieRequest) return;
  app.cookiePending = false;
  // A late answer of this save finds another generation and changes nothing.
  ++app.cookieRequest;
  app.logger.Warn("Session save callback timed out");
  // Suppose save 1 times out: the counter goes to 2, the repeated save takes 3, and a late answer
  // carrying 1 is dropped. During the exit no repeat starts, and the shutdown deadline ends the
  // run.
  if (app.cookieAgain && !app.quitting) {
    app.cookieAgain = false;
    preserveSession(app);
  }
}

void sessionKeeper::quit(desktopApp& app, std::string_view reason) {
  if (app.quitting) return;
  app.logger.Info("Exit requested", {{"reason", std::string(reason)}});
  // Set early: it turns a second quit into a no-op and stops new save timers while the shutdown
  // page loads.
  app.quitting = true;
  // Sizes are saved before the windows are hidden or closed.
  app.windows->saveSizes(app);
  if (app.cookieTimer) {
    app.cookieTimer->Stop();
    app.cookieTimer.reset();
  }
  // Without a main window there is no webview to save from and no page to answer, so waiting would
  // gain nothing.
  if (!app.main) {
    frameworkQuit();
    return;
  }
  app.main->Hide();
  if (app.setup) app.setup->Hide();
  if (app.chat) app.windows->closeChatWindow(app);
  app.main->SetURL(shutdownURL(app.nonce));
  deadline_ = fenro::conc::AfterFunc(timings_.shutdownDeadline, [this, post = app.poster()] {
    post.enqueue({.inspect = [this](desktopApp& a) {
      // The quit may have run while this command was queued; the check avoids a warning about a
      // deadline that was met.
      if (!a.quitting || frameworkQuitRun_) return;
      a.logger.Warn("Session-save shutdown deadline reached");
      frameworkQuit();
    }});
  });
}

void sessionKeeper::saveBeforeSessionEnd(desktopApp& app, std::function<void()> saved) {
  app.logger.Info("Windows session ending", {{"quitting", app.quitting}});
  app.windows->saveSizes(app);
  if (!app.main) {
    saved();
    return;
  }
  // Uses neither the pending flag nor the generation, so it starts even while another save is in
  // flight. The callback holds its own logger, since it may run off the loop, and calls saved
  // after a failure too, because the session's end waits for it.
  keepSessionCookie(
      app.main, app.cfg.Server,
      [logger = app.logger, saved = std::move(saved)](std::optional<fenro::Error> err) {
        if (err) logger.Warn("Session persistence failed", {{"error", err->Text()}});
        saved();
      });
}

void sessionKeeper::frameworkQuit() {
  // The last save and the deadline can both get here; the first one through runs the framework's
  // quit.
  if (std::exchange(frameworkQuitRun_, true)) return;
  if (deadline_) deadline_->Stop();
  framework_.quit();
}

void sessionKeeper::watchSessionResponses(desktopApp& app, const windowRef& window) {
  // A page's burst of responses (its scripts, images, calls) asks for one save: while a command of
  // this watcher waits in the queue, further responses add none.
  auto queued = std::make_shared<std::atomic<bool>>(false);
  const std::string server = app.cfg.Server;
  // A weak pointer, so that the observer held by the webview does not keep its own window alive.
  std::weak_ptr<fenro::application::Window> watched = window;
  fenro::Result<> watching =
      framework_.watchSession(window, server, [this, post = app.poster(), queued, watched, server] {
        if (queued->exchange(true)) return;
        const bool sent = post.enqueue({.inspect = [this, queued, watched, server](desktopApp& a) {
          // Reset before the checks, so that later responses can queue a command even when this
          // one returns early.
          queued->store(false);
          const windowRef still = watched.lock();
          // Ignores a window that is gone or no longer in use, and a server that has changed since
          // the watch began.
          if (!still || (still != a.main && still != a.chat) || a.cfg.Server != server) return;
          scheduleSessionSave(a);
        }});
        // A full queue drops the command, and without this reset the watcher would stay silent
        // from then on.
        if (!sent) queued->store(false);
      });
  if (!watching) {
    app.logger.Warn("Native session response observer unavailable",
                    {{"error", watching.error().Text()}});
  }
}

std::string shutdownURL(std::string_view nonce) {
  packet exitReady;
  exitReady.Version = 1;
  exitReady.Nonce = std::string(nonce);
  exitReady.Type = "exit-ready";
  // jsonLiteral makes the encoded packet a script string, and Base64 spares the finished page any
  // escaping inside the address.
  const std::string html =
      "<!doctype html><meta charset=utf-8><script>(()=>{const message=" +
      jsonLiteral(encodePacket(exitReady)) +
      ";if(window.chrome?.webview)window.chrome.webview.postMessage(message);else "
      "if(window.webkit?.messageHandlers?.external)window.webkit.messageHandlers.external."
      "postMessage(message);else window._fenro?.invoke(message)})()</script>";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(html.data());
  return "data:text/html;base64," +
         fenro::internal::base64::Encode(std::span<const std::uint8_t>(bytes, html.size()));
}

}  // namespace koravel::desktop
