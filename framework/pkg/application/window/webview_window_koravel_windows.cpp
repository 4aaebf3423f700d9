// The product's own operations of a window on its server's pages: the link entry of the context
// menu, and keeping and watching the login session. Each reaches the window's webview on the main
// thread and only while the window is live.

#include <memory>
#include <utility>

#include "framework/internal/webview2/pkg/edge/koravel_cookies.hpp"
#include "framework/internal/webview2/pkg/edge/koravel_session_cookie.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/application/window/webview_window_windows.hpp"

namespace fenro::application {

namespace edge = internal::webview2::edge;

namespace {

// The window's webview on the main thread; null while it has none or the window is gone.
edge::Chromium* liveChromium(WebviewWindow& window) {
  if (window.isDestroyed()) return nullptr;
  auto* native = dynamic_cast<windowsWebviewWindow*>(window.impl());
  return native != nullptr ? native->chromium() : nullptr;
}

}  // namespace

Result<> WebviewWindow::EnableKoravelLinkTabs(const std::string& server) {
  const fenro::Error notReady("webview not ready");
  if (host_ == nullptr || !isLive()) return std::unexpected(notReady);
  return InvokeSyncWithError(host_->mainThread(), [&]() -> Result<> {
    edge::Chromium* chromium = liveChromium(*this);
    if (chromium == nullptr) return std::unexpected(notReady);
    return chromium->KoravelLinkTabs(server);
  });
}

void WebviewWindow::KeepKoravelSession(const std::string& origin,
                                       std::function<void(std::optional<fenro::Error>)> done) {
  // Whichever road ends it, the caller hears once.
  auto once = std::make_shared<std::function<void(std::optional<fenro::Error>)>>(std::move(done));
  auto report = [once](std::optional<fenro::Error> err) {
    if (auto call = std::exchange(*once, nullptr)) call(std::move(err));
  };
  const fenro::Error notReady("webview is not ready");
  if (host_ == nullptr || !isLive()) {
    report(notReady);
    return;
  }
  const bool posted = host_->mainThread().dispatchOnMainThread(
      [window = weak_from_this(), origin, report, notReady] {
        const std::shared_ptr<WebviewWindow> self = window.lock();
        edge::Chromium* chromium = self ? liveChromium(*self) : nullptr;
        if (chromium == nullptr) {
          report(notReady);
          return;
        }
        Result<std::string> host = edge::koravelSessionHost(origin);
        if (!host) {
          report(host.error());
          return;
        }
        auto manager = chromium->GetCookieManager();
        if (!manager) {
          report(manager.error());
          return;
        }
        edge::keepKoravelSessionCookie(std::move(*manager), origin, std::move(*host), report);
      },
      [report, notReady] { report(notReady); });
  if (!posted) report(notReady);
}

Result<> WebviewWindow::WatchKoravelSession(const std::string& origin,
                                            std::function<void()> changed) {
  const fenro::Error notReady("webview is not ready");
  if (host_ == nullptr || !isLive()) return std::unexpected(notReady);
  return InvokeSyncWithError(host_->mainThread(), [&]() -> Result<> {
    edge::Chromium* chromium = liveChromium(*this);
    if (chromium == nullptr) return std::unexpected(notReady);
    return chromium->KoravelWatchSession(origin, std::move(changed));
  });
}

}  // namespace fenro::application
