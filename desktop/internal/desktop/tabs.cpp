// The main window's in-page tabs: the page's tab bar opens them when the client asks.

#include <ranges>
#include <vector>

#include "desktop/internal/desktop/bridge.hpp"
#include "desktop/internal/desktop/windows.hpp"
#include "framework/internal/url/url.hpp"

namespace koravel::desktop {

bool chatURL(std::string_view address) {
  auto parsed = fenro::internal::url::parseURL(address);
  if (!parsed) return false;
  std::string_view path = parsed->Path;
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  std::vector<std::string_view> segments;
  for (auto part : std::views::split(path, '/')) segments.emplace_back(part.begin(), part.end());
  return segments.size() == 2 && segments[1] == "chat";
}

void clientWindowRoom::openChatTab(desktopApp& app) {
  rememberChatWindow(app, false);
  closeChatWindow(app);
  openMain(app, "");
  if (!app.main) return;
  if (!app.chatPath.empty()) {
    app.execGuarded(app.main, openChatTabCall(app.nonce));
  } else if (app.session.empty()) {
    // The session flow opens the tab once a session with a chat arrives.
    app.pendingChatTab = true;
  }
}

void clientWindowRoom::openPageTab(desktopApp& app, std::string_view path, bool duplicate) {
  auto [address, internal] = config::ResolveInternal(app.cfg.Server, path);
  if (!internal) return;
  if (chatURL(address)) {
    if (app.chatPath.empty()) return;
    if (app.chat) {
      openChatTab(app);
      return;
    }
  }
  openMain(app, "");
  if (app.main) app.execGuarded(app.main, openTabCall(app.nonce, address, duplicate));
}

}  // namespace koravel::desktop
