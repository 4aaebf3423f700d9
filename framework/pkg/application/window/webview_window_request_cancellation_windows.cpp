// The window's side of request cancellation: made on the road without a start-up script, closed
// when the window closes or is destroyed.

#include <utility>

#include "framework/pkg/application/window/webview_window_windows.hpp"

namespace fenro::application {

namespace requestcancel = internal::requestcancel;

void windowsWebviewWindow::startRequestCancellation(std::function<void()> continuation) {
  if (!host_.servesAssets() || !chromium_) {
    continuation();
    return;
  }
  windowHost* host = &host_;
  requestCancellation_ = std::make_shared<requestcancel::windowsRequestCancellation>(
      *chromium_, requestcancel::NewRequestTracker(host_.context()),
      [host](const Error& err) { host->handleError(err); });
  requestCancellation_->start(whileLive([this, continuation = std::move(continuation)] {
    if (!parent_.isDestroyed()) continuation();
  }));
}

void windowsWebviewWindow::closeRequestCancellation() {
  if (requestCancellation_) requestCancellation_->close();
}

}  // namespace fenro::application
