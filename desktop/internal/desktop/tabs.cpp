// The main window's in-page tabs: the page's tab bar opens them when the client asks.

#include "desktop/internal/desktop/bridge.hpp"
#include "desktop/internal/desktop/chat_page.hpp"
#include "desktop/internal/desktop/windows.hpp"

namespace koravel::desktop {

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
