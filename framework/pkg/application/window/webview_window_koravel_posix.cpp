// The product's own window operations need the Windows webview; on the host no window ever has
// one, and each says so as it would for a window whose webview is not there yet.

#include <utility>

#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application {

Result<> WebviewWindow::EnableKoravelLinkTabs(const std::string&) {
  return std::unexpected(fenro::Error("webview not ready"));
}

void WebviewWindow::KeepKoravelSession(const std::string&,
                                       std::function<void(std::optional<fenro::Error>)> done) {
  done(fenro::Error("webview is not ready"));
}

Result<> WebviewWindow::WatchKoravelSession(const std::string&, std::function<void()>) {
  return std::unexpected(fenro::Error("webview is not ready"));
}

}  // namespace fenro::application
