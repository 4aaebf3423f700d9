// Recovery from a failed browser or renderer process: the instance is rebuilt or the page
// reloaded, at most a few times in a row; a successful navigation gives the window its attempts
// back.

#include <fmt/format.h>

#include "framework/pkg/application/window/webview_window_windows.hpp"

namespace fenro::application {

namespace edge = internal::webview2::edge;

namespace {

// One budget covers both ways of recovery. After a browser exit, processFailed takes attempt 1; if
// set-up then keeps failing, rebuildWebView takes 2 and 3 and is refused a fourth, so set-up is
// tried three times in all.
constexpr std::int64_t kMaxRecoveryAttempts = 3;
constexpr edge::COREWEBVIEW2_PROCESS_FAILED_KIND kBrowserProcessExited = 0;
constexpr edge::COREWEBVIEW2_PROCESS_FAILED_KIND kRenderProcessExited = 1;
constexpr edge::COREWEBVIEW2_PROCESS_FAILED_KIND kRenderProcessUnresponsive = 2;

}  // namespace

// Returns the number of the attempt just taken, 1 to 3, or nothing once the budget is spent, in
// which case the counter stays as it is.
std::optional<std::int64_t> windowsWebviewWindow::takeRecoveryAttempt() {
  if (webviewRecoveryAttempts_ >= kMaxRecoveryAttempts) return std::nullopt;
  return ++webviewRecoveryAttempts_;
}

void windowsWebviewWindow::processFailed(edge::ICoreWebView2ProcessFailedEventArgs* args) {
  // While a recovery is queued or running, further failure reports are dropped here and cost no
  // attempt.
  if (webviewRecoveryPending_ || parent_.isDestroyed() || hwnd_ == nullptr) return;
  Result<edge::COREWEBVIEW2_PROCESS_FAILED_KIND> kind = args->GetProcessFailedKind();
  if (!kind) {
    host_.error("webview2: process failed and failure kind unavailable: {}", kind.error().Text());
    return;
  }

  void (windowsWebviewWindow::*action)() = nullptr;
  switch (*kind) {
    case kBrowserProcessExited:
      action = &windowsWebviewWindow::rebuildWebView;
      break;
    case kRenderProcessExited:
    case kRenderProcessUnresponsive:
      // A reload needs something to load. This is checked before an attempt is taken, so a window
      // that has shown nothing yet keeps its full count.
      if (lastNavigatedURL_.empty() && options().HTML.empty()) {
        host_.error("webview2: no navigation available for renderer recovery");
        return;
      }
      action = &windowsWebviewWindow::reloadAfterFailure;
      break;
    default:
      host_.info(fmt::format(
          "webview2: process failed (kind={}); leaving recovery to the browser process", *kind));
      return;
  }

  const std::optional<std::int64_t> attempt = takeRecoveryAttempt();
  if (!attempt) {
    host_.error(
        "webview2: process failed (kind={}) and {} consecutive recovery attempts have not restored "
        "the webview; giving up, the window will stay blank until the application restarts",
        *kind, kMaxRecoveryAttempts);
    return;
  }
  host_.error("webview2: process failed (kind={}); recovery attempt {} of {}", *kind, *attempt,
              kMaxRecoveryAttempts);
  // Set before the work is posted and cleared only after the action has returned, so the whole
  // span is covered by the check at the top.
  webviewRecoveryPending_ = true;
  // Posted from a task of its own, so that it runs once this runtime callback has returned.
  auto recover = whileLive([this, action] {
    (this->*action)();
    webviewRecoveryPending_ = false;
  });
  host_.runOnTask([host = &host_, recover] { InvokeAsync(host->mainThread(), recover); });
}

void windowsWebviewWindow::reloadAfterFailure() {
  // Checked again because the window may have been destroyed, or lost its handle, between posting
  // and running.
  if (parent_.isDestroyed() || hwnd_ == nullptr || !chromium_) return;
  webviewNavigationCompleted_ = false;
  if (!lastNavigatedURL_.empty()) {
    chromium_->Navigate(lastNavigatedURL_);
  } else {
    chromium_->NavigateToString(options().HTML);
  }
}

// The first pass runs on the attempt processFailed took; each further pass takes its own. The loop
// also ends when the window is destroyed or its handle is gone.
void windowsWebviewWindow::rebuildWebView() {
  while (!parent_.isDestroyed() && hwnd_ != nullptr) {
    host_.info("webview2: rebuilding controller after browser process exit");
    // The cancellation speaks to the Chromium that goes now; set-up makes one for the new one.
    closeRequestCancellation();
    // The cancellation was built with a reference to the current Chromium, so it is dropped before
    // that object is closed and replaced.
    requestCancellation_.reset();
    if (chromium_) chromium_->Close();
    chromium_ = newChromium();
    // Success leaves the counter alone: a set-up that works but never navigates still counts
    // towards the limit.
    if (setupChromium(true)) return;
    const std::optional<std::int64_t> attempt = takeRecoveryAttempt();
    if (!attempt) {
      host_.error(
          "webview2: {} consecutive recovery attempts have not restored the webview; giving up, "
          "the window will stay blank until the application restarts",
          kMaxRecoveryAttempts);
      return;
    }
    host_.error("webview2: controller rebuild failed; recovery attempt {} of {}", *attempt,
                kMaxRecoveryAttempts);
  }
}

}  // namespace fenro::application
